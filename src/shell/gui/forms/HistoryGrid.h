#pragma once
// The history window's grid: the program's grid over the data module's
// history dataset, with the Russian names of objects and operations.
class QWidget;
class Tdm;

// Declares the two look-up fields of the history dataset (ObjectName and
// OperationName); called once, before the first project is opened.
void DeclareHistoryLookups(Tdm& module);

// The grid "DBLogs" over the history dataset: nine columns, two header rows
// (captions, then the column numbers).
QWidget* BuildHistoryGrid(Tdm& module, QWidget* parent);
