#pragma once
// The ribbon of the main window: the application menu button, a strip of
// tabs whose pages hold groups of tool buttons (the first action of a group
// large, the others small in columns of three, the group's caption below),
// and the help button.
#include <QHash>
#include <QWidget>

class QAction;
class QMenu;
class QTabWidget;
class QToolButton;

class TRibbon : public QWidget {
    Q_OBJECT
public:
    // actions: the commands by name (every name of the tab specs must be there).
    TRibbon(const QHash<QString, QAction*>& actions, QWidget* parent = nullptr);

    QTabWidget* Tabs() const { return tabs_; }
    QMenu* ApplicationMenu() const { return menu_; }
    QMenu* RecentMenu() const { return recent_; }
    QToolButton* ApplicationButton() const { return appButton_; }
    QToolButton* HelpButton() const { return help_; }
    // The tool button of an action on the ribbon (null when it has none).
    QToolButton* ButtonOf(const QString& actionName) const { return buttons_.value(actionName); }
    // The ribbon's document name (the open project's file name).
    void SetDocumentName(const QString& name);

signals:
    void HelpClicked();

private:
    QTabWidget* tabs_ = nullptr;
    QMenu* menu_ = nullptr;
    QMenu* recent_ = nullptr;
    QToolButton* appButton_ = nullptr;
    QToolButton* help_ = nullptr;
    class QLabel* document_ = nullptr;
    QHash<QString, QToolButton*> buttons_;
};
