#pragma once
// The ribbon of the main window: the application menu button, a strip of
// tabs whose pages hold groups of tool buttons (the first action of a group
// large, the others small in columns of three, the group's caption below),
// and the help button. Every group of a tab stays reachable at any width: as
// the window narrows the groups from the right first drop the captions of
// their small buttons, then fold into one button with the group's caption
// whose menu holds its commands.
#include <QHash>
#include <QList>
#include <QWidget>
#include <vector>

class QAction;
class QMenu;
class QTabWidget;
class QToolButton;

class TRibbon : public QWidget {
    Q_OBJECT
public:
    // actions: the commands by name (every name of the tab specs must be there).
    TRibbon(const QHash<QString, QAction*>& actions, QWidget* parent = nullptr);
    ~TRibbon() override;

    QTabWidget* Tabs() const { return tabs_; }
    QMenu* RecentMenu() const { return recent_; }
    // The tool button of an action on the ribbon (null when it has none).
    QToolButton* ButtonOf(const QString& actionName) const { return buttons_.value(actionName); }
    // The ribbon's document name (the open project's file name).
    void SetDocumentName(const QString& name);
    // The groups of a tab and their looks ("whole", "compact", "folded").
    QList<QWidget*> Groups(int tab) const;
    QStringList GroupLooks(int tab) const;

signals:
    void HelpClicked();

private:
    class Group;
    class Strip;
    QTabWidget* tabs_ = nullptr;
    std::vector<Strip*> strips_;
    QMenu* menu_ = nullptr;
    QMenu* recent_ = nullptr;
    QToolButton* appButton_ = nullptr;
    QToolButton* help_ = nullptr;
    class QLabel* document_ = nullptr;
    QHash<QString, QToolButton*> buttons_;
};
