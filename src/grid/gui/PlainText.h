#pragma once
// Every text a window shows is shown as it is typed, whatever it holds: a
// holder's login read from a file beside the project, a name read from a
// list, a cell, a status a job reports. A label or a tip that took it for
// markup would draw it so (huge red words), and read the pictures it names,
// also from a pipe that never ends. The labels of the program are made here,
// plain; a tip with such a text is given through PlainTip.
#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

// A label that shows its text as plain text.
QLabel* PlainLabel(QWidget* parent);
QLabel* PlainLabel(const QString& text, QWidget* parent);

// The text of a tip (setToolTip, QToolTip::showText) that shows `text` as
// typed: a text that looks like markup is given escaped.
QString PlainTip(const QString& text);

// A chart draws its titles, categories and slice labels as markup: a text
// from the project (a group's, a crop's, a soil's name, an address) is given
// to it through ChartText, which makes it draw the text as typed.
QString ChartText(const QString& text);
QStringList ChartTexts(const QStringList& texts);
