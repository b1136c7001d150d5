#pragma once
// What the build links, read from the program's object files themselves:
// the classes they define with the bases each derives from, the work each
// function job is made of, and the texts the code holds (its statements).
// The kinds of jobs and the writers of a table are taken from these, so a
// new job or a new statement is seen however its source spells it.
#include "LinkedSymbols.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

// Every kind of job the program links: each class derived from Job, however
// far down, that is made (its table of virtual functions linked, no pure
// function in it), by its name without its namespace (classes of one name
// each "<name> in <its source>" for one of an anonymous namespace, else by
// its namespace); and each work a FunctionJob is made of, as "FunctionJob of
// <the function that makes it>" ("#n" after the first of a function), or of
// the plain function it is.
QStringList JobKindsOfTheProgram();
// The same of the objects given.
QStringList JobKindsOf(const std::vector<ProgramObject>& objects);

// The sources whose objects write the table `table`: a statement of their
// texts that changes it (in any case of letters, its name quoted or not,
// its schema named or not), or one that changes a table named at run time,
// or a call of the program's writer of computed results or of a dataset's
// update table, beside a text that is the table's name.
QStringList TableWritersOfTheProgram(const QString& table);
// The same of the objects given.
QStringList TableWritersOf(const std::vector<ProgramObject>& objects, const QString& table);

// What a test's table of kinds lacks of the program's and holds past them:
// which rows to add to `where` and which to remove from it; empty when both
// are the same.
std::string TableAgainstTheProgram(const QStringList& table, const QStringList& program, const char* where);
