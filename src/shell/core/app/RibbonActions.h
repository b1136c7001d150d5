#pragma once
// Every command of the main window: its name, caption, hint, screen tip and,
// for the page commands, the header line of the page; and the ribbon's tabs
// and groups. Plain data, read by the main window.
#include <QString>
#include <QStringList>
#include <QVector>

struct ActionSpec {
    QString name; // "aParcels"
    QString caption; // the command's caption
    QString hint; // status text; empty for none
    QString ribbonCaption; // caption shown on the ribbon (with its accelerator) when it differs
    bool hasTip = true;
    QString tipHeader; // empty: the caption
    QString tipText; // empty: the hint
    QString header; // the page's header line (page commands); empty for the others
    bool pageCommand = false;
};

const QVector<ActionSpec>& RibbonActionSpecs();
const ActionSpec* FindActionSpec(const QString& name);

struct RibbonGroupSpec {
    QString caption;
    QStringList actions;
    bool firstLarge = true; // the first action as a large button
};
struct RibbonTabSpec {
    QString caption;
    QVector<RibbonGroupSpec> groups;
};
const QVector<RibbonTabSpec>& RibbonTabSpecs();

// The application menu, in order; an empty name is a separator.
QStringList ApplicationMenuActions();

// The screen tip of a command as rich text (header and description);
// empty for commands without one.
QString ScreenTipText(const ActionSpec& spec);
