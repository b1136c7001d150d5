#pragma once
// The pictures of the program's commands: one table maps the name of a
// command (a ribbon command "aParcels", a tool button "tbFind") to an icon of
// the Breeze set shipped in the program's resources, at 16, 32 and 64
// pixels, with a disabled look. A page or dialog that adds a command adds
// its row to the table (CommandIcons.cpp); a name without a row gets the
// fallback picture, and the program's test of its pages lists such names.
#include <QIcon>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QObject;
class QWidget;

// The icon of a command; the fallback for a name without a row.
QIcon CommandIcon(const QString& commandName);
bool HasCommandIcon(const QString& commandName);
// The names among those given that have no row.
QStringList UnmappedCommands(const QStringList& commandNames);

// Gives the button its command's icon: the table's, else the one it has,
// else the fallback.
void ApplyCommandIcon(QAbstractButton* button, const QString& commandName);
// The same for every tool button under the widget that carries a name.
void ApplyCommandIcons(QWidget* root);
// Every tool button of the program gets its command's icon when it is first
// shown (an event filter on the application).
void InstallCommandIcons(QObject* application);
