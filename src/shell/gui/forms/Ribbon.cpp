/*
 * Builds a tabbed command bar from the tables behind RibbonTabSpecs and ApplicationMenuActions and
 * refits it to the width it is given. The caller's QAction objects carry the commands: a group
 * shows an action both as a button that triggers it and as an entry of the menu used when the
 * group is folded, so one change of the action's enabled state reaches both. Resizing a strip runs
 * fit, which measures its groups through widthIn and then gives each its final look. The tables
 * and the passed hash must agree, since an action is used as soon as it is looked up by name.
 */
#include "shell/forms/Ribbon.h"
#include "grid/PlainText.h"

#include "grid/CommandIcons.h"
#include "shell/app/RibbonActions.h"

#include <QAction>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <vector>

namespace {

// A large button's caption in two lines, broken at the blank nearest the middle.
QString wrapCaption(const QString& caption)
{
    const qsizetype middle = caption.size() / 2;
    qsizetype best = -1;
    // The strict comparison keeps the earlier of two equally near blanks: in "Copy all rows" (13
    // characters, middle 6) the blanks at 4 and 8 are both 2 away, so the break falls after
    // "Copy".
    for (qsizetype i = 0; i < caption.size(); ++i)
        if (caption[i] == QLatin1Char(' ') && (best < 0 || qAbs(i - middle) < qAbs(best - middle)))
            best = i;
    if (best < 0)
        return caption;
    QString wrapped = caption;
    wrapped[best] = QLatin1Char('\n');
    return wrapped;
}

// Shows a button's caption as its tip while it has no tip of its own.
class CaptionTip : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* button = qobject_cast<QToolButton*>(watched);
        // The tip is tested when the event arrives, so a button given its own tip later shows that
        // one; returning false leaves the event to the button.
        if (event->type() != QEvent::ToolTip || !button || !button->toolTip().isEmpty())
            return false;
        // The caption is turned back into one line and loses its mnemonic marks, because the
        // button's text may have been wrapped by wrapCaption.
        QToolTip::showText(
            static_cast<QHelpEvent*>(event)->globalPos(),
            PlainTip(button->text().replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('&'))), button);
        return true;
    }
};

QObject* captionTip()
{
    // One filter object serves all the buttons that need it. It is created at the first call with
    // the application object as its parent, so that object must exist before a ribbon is built.
    static CaptionTip* filter = new CaptionTip(QCoreApplication::instance());
    return filter;
}

QToolButton* makeButton(QAction* action, bool large, const QString& caption, QWidget* parent)
{
    // The button follows its command's enabled state but keeps its own
    // caption (large ones in two lines) and picture.
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // The state is copied once here because the changed signal reports only later changes.
    button->setEnabled(action->isEnabled());
    button->setStatusTip(action->statusTip());
    QObject::connect(button, &QToolButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    const QString text = caption.isEmpty() ? action->text() : caption;
    button->setText(large ? wrapCaption(text) : text);
    if (large) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(32, 32));
        button->setMinimumHeight(66);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(16, 16));
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The screen tip replaces the plain hint; a command without one shows
    // its caption as the tip when hovered.
    const ActionSpec* spec = FindActionSpec(action->objectName());
    if (spec)
        button->setToolTip(ScreenTipText(*spec)); // its words escaped
    else
        button->setToolTip(QString());
    // An empty tip here means either no spec or a spec whose screen tip came out empty; both fall
    // back to the caption.
    if (button->toolTip().isEmpty())
        button->installEventFilter(captionTip());
    return button;
}

} // namespace

// A group of the ribbon in one of its three looks: whole (the small buttons
// with their captions beside), compact (the small buttons as icons only) and
// folded (one button with the group's caption whose menu holds its commands).
class TRibbon::Group : public QWidget {
public:
    // The order matters: fit compares looks with >=, so each value must stand for a narrower stage
    // than the one before it.
    enum Look { Whole, Compact, Folded };

    Group(const RibbonGroupSpec& spec, const QHash<QString, QAction*>& actions, QHash<QString, QToolButton*>& buttons,
          QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("ribbonGroup"));
        auto* outer = new QHBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        frame_ = new QFrame(this);
        frame_->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
        auto* frameLayout = new QVBoxLayout(frame_);
        frameLayout->setContentsMargins(2, 2, 2, 1);
        frameLayout->setSpacing(1);
        auto* grid = new QGridLayout;
        grid->setSpacing(1);
        folded_ = new QToolButton(this);
        folded_->setObjectName(QStringLiteral("ribbonGroupButton"));
        folded_->setText(wrapCaption(spec.caption));
        folded_->setToolTip(PlainTip(spec.caption));
        folded_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        folded_->setIconSize(QSize(32, 32));
        folded_->setPopupMode(QToolButton::InstantPopup);
        folded_->setAutoRaise(true);
        folded_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        auto* menu = new QMenu(folded_);
        folded_->setMenu(menu);
        int column = 0, rowInColumn = 0;
        // The first command may take a whole column three rows high; the others fill columns of
        // three from top to bottom. With a large first command and four more, column 0 holds the
        // large one, column 1 the next three and column 2 the last.
        for (int i = 0; i < spec.actions.size(); ++i) {
            QAction* action = actions.value(spec.actions[i]);
            const ActionSpec* actionSpec = FindActionSpec(spec.actions[i]);
            const QString caption = actionSpec ? actionSpec->ribbonCaption : QString();
            const bool large = i == 0 && spec.firstLarge;
            action->setIcon(CommandIcon(spec.actions[i]));
            QToolButton* button = makeButton(action, large, caption, frame_);
            button->setIcon(action->icon());
            // The map is shared by all groups and keyed by action name, so a command listed in two
            // groups keeps only the button made last.
            buttons.insert(spec.actions[i], button);
            menu->addAction(action);
            if (i == 0)
                folded_->setIcon(action->icon());
            if (large) {
                grid->addWidget(button, 0, column++, 3, 1);
                continue;
            }
            // Only small buttons are remembered here, which is why a large one keeps its caption
            // in the compact look.
            small_.push_back(button);
            grid->addWidget(button, rowInColumn, column);
            if (++rowInColumn == 3) {
                rowInColumn = 0;
                ++column;
            }
        }
        frameLayout->addLayout(grid);
        auto* caption = PlainLabel(spec.caption, frame_);
        caption->setAlignment(Qt::AlignCenter);
        caption->setEnabled(false);
        frameLayout->addWidget(caption);
        outer->addWidget(frame_);
        outer->addWidget(folded_);
        folded_->hide();
        // The fixed width policy keeps the group at its size hint, so spare room goes to the
        // stretch at the end of the strip.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }

    Look look() const { return look_; }
    void setLook(Look look)
    {
        if (look == look_)
            return;
        look_ = look;
        for (QToolButton* b : small_)
            b->setToolButtonStyle(look == Whole ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        frame_->setVisible(look != Folded);
        folded_->setVisible(look == Folded);
        updateGeometry();
    }
    // The width the group takes in a look.
    int widthIn(Look look)
    {
        // Measures by really switching to the look and back, so the buttons and the layout report
        // true sizes; the look held before the call is in force again on return.
        const Look kept = look_;
        setLook(look);
        const int width = look == Folded ? folded_->sizeHint().width() : frameWidth();
        setLook(kept);
        return width;
    }

private:
    int frameWidth()
    {
        // Changing the button styles leaves cached sizes in both layouts, so both are dropped
        // before the hint is read. Item 0 must be the button grid, which the constructor adds
        // ahead of the caption label.
        for (QLayout* l : {frame_->layout()->itemAt(0)->layout(), frame_->layout()})
            l->invalidate();
        frame_->layout()->activate();
        return frame_->sizeHint().width();
    }

private:
    QFrame* frame_ = nullptr;
    QToolButton* folded_ = nullptr;
    std::vector<QToolButton*> small_;
    Look look_ = Whole;
};

// The groups of a tab side by side: as the tab narrows, the groups drop the
// captions of their small buttons, then fold into their caption's button,
// those that give the most room first; widening restores them.
class TRibbon::Strip : public QWidget {
public:
    explicit Strip(QWidget* parent) : QWidget(parent)
    {
        row_ = new QHBoxLayout(this);
        row_->setContentsMargins(2, 2, 2, 2);
        row_->setSpacing(2);
    }
    void add(Group* group)
    {
        groups_.push_back(group);
        row_->addWidget(group);
    }
    void finish() { row_->addStretch(); }
    const std::vector<Group*>& groups() const { return groups_; }

    // Chooses the looks for the width.
    void fit(int width)
    {
        // Each call starts from all groups whole, so the result depends on the width alone and not
        // on earlier sizes. With room for 200, whole groups of 120 and 110 need 232 including the
        // spacing of 2; if compact widths are 70 and 80, the first saves 50 against 30 and goes
        // compact, giving 182, and the loop stops.
        const QMargins m = row_->contentsMargins();
        const int room = width - m.left() - m.right();
        std::vector<Group::Look> looks(groups_.size(), Group::Whole);
        auto needed = [&] {
            int w = 0;
            for (size_t i = 0; i < groups_.size(); ++i)
                w += groups_[i]->widthIn(looks[i]) + (i > 0 ? row_->spacing() : 0);
            return w;
        };
        // The group whose step saves the most goes first (from the right
        // among equals), so the narrowing is shared out: the large groups
        // drop their captions before the small ones lose theirs.
        for (Group::Look step : {Group::Compact, Group::Folded})
            while (needed() > room) {
                size_t best = groups_.size();
                int bestSaving = 0;
                for (size_t i = groups_.size(); i-- > 0;) {
                    if (looks[i] >= step)
                        continue;
                    const int saving = groups_[i]->widthIn(looks[i]) - groups_[i]->widthIn(step);
                    if (saving > bestSaving) {
                        best = i;
                        bestSaving = saving;
                    }
                }
                // No group gains from this step any more, so it ends here even if the strip is
                // still too wide; without the break the loop would never finish. A group that
                // compacting does not narrow stays whole and may later fold directly.
                if (best == groups_.size())
                    break;
                looks[best] = step;
            }
        for (size_t i = 0; i < groups_.size(); ++i)
            groups_[i]->setLook(looks[i]);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        fit(width());
    }
    // A minimum width of zero lets the strip become narrower than its groups; otherwise their
    // present width would hold the tab open and fit could not fold them.
    QSize minimumSizeHint() const override { return QSize(0, QWidget::minimumSizeHint().height()); }

private:
    QHBoxLayout* row_ = nullptr;
    std::vector<Group*> groups_;
};

TRibbon::TRibbon(const QHash<QString, QAction*>& actions, QWidget* parent) : QWidget(parent)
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
    for (const QString& name : ApplicationMenuActions()) {
        // An empty name in the list stands for a separator.
        if (name.isEmpty())
            menu_->addSeparator();
        else {
            QAction* action = actions.value(name);
            action->setIcon(CommandIcon(name));
            menu_->addAction(action);
        }
    }
    menu_->addSeparator();
    recent_ = menu_->addMenu(QStringLiteral("Последние базы данных"));
    appButton_->setMenu(menu_);
    top->addWidget(appButton_);
    document_ = PlainLabel(this);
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
        auto* strip = new Strip(tabs_);
        for (const RibbonGroupSpec& spec : tab.groups)
            strip->add(new Group(spec, actions, buttons_, strip));
        strip->finish();
        // The height is fixed while every group is still whole, so later changes of look do not
        // make the ribbon jump.
        strip->setFixedHeight(strip->sizeHint().height());
        // Strips are stored in the order the tabs are added, so a tab's index also finds its strip
        // in GroupLooks and Groups.
        strips_.push_back(strip);
        tabs_->addTab(strip, tab.caption);
    }
    tabs_->setCurrentIndex(tabs_->count() - 1);
    tabs_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(tabs_);
}

TRibbon::~TRibbon() = default;

QStringList TRibbon::GroupLooks(int tab) const
{
    // The looks are listed from left to right as the last fit left them; an index outside the tabs
    // gives an empty list.
    QStringList looks;
    if (tab < 0 || tab >= int(strips_.size()))
        return looks;
    for (const Group* g : strips_[size_t(tab)]->groups())
        looks << (g->look() == Group::Whole ? QStringLiteral("whole")
                  : g->look() == Group::Compact ? QStringLiteral("compact")
                                                : QStringLiteral("folded"));
    return looks;
}

// Hands out the groups as plain widgets, since their class is defined only here; they stay
// children of their strip, so the caller must not delete them.
QList<QWidget*> TRibbon::Groups(int tab) const
{
    QList<QWidget*> groups;
    if (tab >= 0 && tab < int(strips_.size()))
        for (Group* g : strips_[size_t(tab)]->groups())
            groups << g;
    return groups;
}

void TRibbon::SetDocumentName(const QString& name)
{
    document_->setText(name);
}
