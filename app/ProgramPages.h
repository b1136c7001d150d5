#pragma once
// The pages and dialogs of the subsystems joined to the program's objects:
// every page is made and registered here, with the handlers the program
// gives it.
#include <QStringList>

struct ProgramObjects;
class TWndMain;

// Makes and registers every page and joins the dialogs, in the program's order.
void JoinProgram(ProgramObjects& objects);

// The parts of the registered pages that are shown with no handler behind
// them ("frmParcels:tbLoadXML"), except the pending ones below.
QStringList UnsetPageHooks(const TWndMain& main);

// Handlers whose dialogs are still to come: their buttons are known to do nothing.
const QStringList& PendingHooks();
