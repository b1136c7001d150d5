#pragma once
// The soil pages tell, once for each opened project and when the first of
// them is shown, which soil classifiers and normative tables are empty (the
// kind-1 calculation cannot run without them) and where the README says how
// to supply them.
class QWidget;
class Tdm;

// The page says it when it is shown, unless one of the pages already did
// since the project was opened.
void AttachEmptyTablesNotice(Tdm& module, QWidget* page);
