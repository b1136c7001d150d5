/*
 * Builds the ribbon widget from the tables of RibbonActions.h and the actions its caller made: a
 * top row with the application menu, the document name and the help button, and below it one tab
 * per table entry with framed groups of buttons. Buttons and menu items share the caller's QAction
 * objects, so enabling or triggering an action acts on both places at once. The constructor does
 * all the building; later only the document name and the recent-projects submenu change from
 * outside.
 */
#include "shell/forms/Ribbon.h"

#include "shell/app/RibbonActions.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton* makeButton(QAction* action, bool large, const QString& caption, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    // setDefaultAction copies the action's text and tip onto the button, so the ribbon caption and
    // the screen tip have to be set after it. An empty caption leaves the action's own text.
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    if (!caption.isEmpty())
        button->setText(caption);
    if (large) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(32, 32));
        button->setMinimumHeight(66);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(16, 16));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The screen tip replaces the plain hint.
    const ActionSpec* spec = FindActionSpec(action->objectName());
    button->setToolTip(spec ? ScreenTipText(*spec) : QString());
    return button;
}

}  // namespace

TRibbon::TRibbon(const QHash<QString, QAction*>& actions, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);
    layout->setSpacing(0);

    auto* top = new QHBoxLayout;
    appButton_ = new QToolButton(this);
    appButton_->setText(QStringLiteral("НУВА-С"));
    appButton_->setPopupMode(QToolButton::InstantPopup);
    appButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    menu_ = new QMenu(appButton_);
    // An empty name in the list stands for a separator; the others are keys into the caller's
    // actions.
    for (const QString& name : ApplicationMenuActions()) {
        if (name.isEmpty())
            menu_->addSeparator();
        else
            menu_->addAction(actions.value(name));
    }
    menu_->addSeparator();
    recent_ = menu_->addMenu(QStringLiteral("Последние базы данных"));
    appButton_->setMenu(menu_);
    top->addWidget(appButton_);
    document_ = new QLabel(this);
    top->addStretch();
    top->addWidget(document_);
    top->addStretch();
    help_ = new QToolButton(this);
    help_->setText(QStringLiteral("?"));
    help_->setAutoRaise(true);
    help_->setToolTip(QStringLiteral("О Программе"));
    connect(help_, &QToolButton::clicked, this, &TRibbon::HelpClicked);
    top->addWidget(help_);
    layout->addLayout(top);

    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    for (const RibbonTabSpec& tab : RibbonTabSpecs()) {
        auto* page = new QWidget(tabs_);
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(2);
        for (const RibbonGroupSpec& group : tab.groups) {
            auto* frame = new QFrame(page);
            frame->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
            auto* frameLayout = new QVBoxLayout(frame);
            frameLayout->setContentsMargins(2, 2, 2, 1);
            frameLayout->setSpacing(1);
            auto* grid = new QGridLayout;
            grid->setSpacing(1);
            int column = 0, rowInColumn = 0;
            for (int i = 0; i < group.actions.size(); ++i) {
                // The name must be a key of the caller's hash: makeButton reads the action's
                // object name, and a missing entry would give it a null pointer.
                QAction* action = actions.value(group.actions[i]);
                const ActionSpec* spec = FindActionSpec(group.actions[i]);
                const QString caption = spec ? spec->ribbonCaption : QString();
                const bool large = i == 0 && group.firstLarge;
                QToolButton* button = makeButton(action, large, caption, frame);
                buttons_.insert(group.actions[i], button);
                if (large) {
                    // The large button spans three rows, and small ones fill the columns after it
                    // from top to bottom. With a large first button and five actions, the first
                    // takes column 0, the next three fill column 1, and the fifth starts column 2.
                    grid->addWidget(button, 0, column++, 3, 1);
                    continue;
                }
                grid->addWidget(button, rowInColumn, column);
                if (++rowInColumn == 3) {
                    rowInColumn = 0;
                    ++column;
                }
            }
            frameLayout->addLayout(grid);
            auto* caption = new QLabel(group.caption, frame);
            caption->setAlignment(Qt::AlignCenter);
            // Disabled just to draw the group's caption greyed; a label has nothing to click.
            caption->setEnabled(false);
            frameLayout->addWidget(caption);
            row->addWidget(frame);
        }
        row->addStretch();
        tabs_->addTab(page, tab.caption);
    }
    // The window starts on the last tab of the table, so the order of the table decides which one
    // that is.
    tabs_->setCurrentIndex(tabs_->count() - 1);
    tabs_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(tabs_);
}

void TRibbon::SetDocumentName(const QString& name)
{
    document_->setText(name);
}
