#pragma once
// Joins the subsystems to the program objects made at start: the pages
// docked in the main window, their dialogs and the ribbon commands. The
// program's main() calls it; the program's tests call it on objects of
// their own, to meet every page as the program registers it.
struct ProgramObjects;

void JoinProgram(ProgramObjects& objects);
