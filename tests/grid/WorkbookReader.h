#pragma once
// A written workbook read back from its file: the cells with their types and
// styles, the merges, the AutoFilter, the page header and the page setup.
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// The parts of a written workbook the tests look at.
struct Workbook {
    struct Cell {
        QString type; // "n" for a number, "inlineStr" for a text
        QString value;
        int style = 0;
    };
    QHash<QString, Cell> cells; // by reference, "B4"
    QStringList merges;
    QString autoFilter;
    QString oddHeader;
    QString borderedRange; // where a conditional format that always holds borders the cells
    QHash<QString, QString> pane; // attributes of <pane>
    QHash<QString, QString> pageSetup; // attributes of <pageSetup>
    QHash<QString, QString> definedNames; // workbook.xml
    std::vector<QString> styleFormat; // number format of each cell style
    std::vector<QString> styleAlignment; // horizontal alignment of each cell style
    std::vector<bool> styleBold; // whether each cell style's font is bold
    int lastRow = 0;

    QString Text(const QString& ref) const { return cells.value(ref).value; }
    bool IsNumber(const QString& ref) const { return cells.contains(ref) && cells[ref].type == "n"; }
    bool IsText(const QString& ref) const { return cells.contains(ref) && cells[ref].type == "inlineStr"; }
    QString Format(const QString& ref) const { return styleFormat.at(size_t(cells.value(ref).style)); }
    QString Alignment(const QString& ref) const { return styleAlignment.at(size_t(cells.value(ref).style)); }
    bool Bold(const QString& ref) const { return styleBold.at(size_t(cells.value(ref).style)); }
};

Workbook ReadWorkbook(const QString& path);
