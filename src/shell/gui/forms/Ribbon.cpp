#include "shell/forms/Ribbon.h"

#include "shell/app/RibbonActions.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A large button's caption in two lines, broken at the blank nearest the middle.
QString wrapCaption(const QString& caption)
{
    const qsizetype middle = caption.size() / 2;
    qsizetype best = -1;
    for (qsizetype i = 0; i < caption.size(); ++i)
        if (caption[i] == QLatin1Char(' ') && (best < 0 || qAbs(i - middle) < qAbs(best - middle)))
            best = i;
    if (best < 0)
        return caption;
    QString wrapped = caption;
    wrapped[best] = QLatin1Char('\n');
    return wrapped;
}

// The picture of a command: a tinted tile with the first letter of its caption.
QIcon commandIcon(const QString& caption, const QColor& tint, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(tint.darker(140));
    painter.setBrush(tint);
    painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(size * 3 / 5);
    painter.setFont(font);
    painter.setPen(Qt::white);
    QString letter;
    for (const QChar c : caption)
        if (c.isLetterOrNumber()) {
            letter = c.toUpper();
            break;
        }
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, letter);
    return QIcon(pixmap);
}

QToolButton* makeButton(QAction* action, bool large, const QString& caption, QWidget* parent)
{
    // The button follows its command's enabled state but keeps its own
    // caption (large ones in two lines) and picture.
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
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
    // The screen tip replaces the plain hint.
    const ActionSpec* spec = FindActionSpec(action->objectName());
    button->setToolTip(spec ? ScreenTipText(*spec) : QString());
    return button;
}

} // namespace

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
    const QColor tints[] = {QColor(70, 130, 180), QColor(60, 150, 90), QColor(190, 110, 50)};
    int tabIndex = 0;
    for (const RibbonTabSpec& tab : RibbonTabSpecs()) {
        const QColor tint = tints[tabIndex++ % 3];
        // The groups keep their size; a narrow window scrolls them.
        auto* scroll = new QScrollArea(tabs_);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* page = new QWidget(scroll);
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
                QAction* action = actions.value(group.actions[i]);
                const ActionSpec* spec = FindActionSpec(group.actions[i]);
                const QString caption = spec ? spec->ribbonCaption : QString();
                const bool large = i == 0 && group.firstLarge;
                QToolButton* button = makeButton(action, large, caption, frame);
                if (action->icon().isNull())
                    action->setIcon(commandIcon(action->text(), tint, 32));
                button->setIcon(action->icon());
                buttons_.insert(group.actions[i], button);
                if (large) {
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
            caption->setEnabled(false);
            frameLayout->addWidget(caption);
            frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            row->addWidget(frame);
        }
        row->addStretch();
        scroll->setWidget(page);
        scroll->setFixedHeight(page->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height());
        tabs_->addTab(scroll, tab.caption);
    }
    tabs_->setCurrentIndex(tabs_->count() - 1);
    tabs_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(tabs_);
}

void TRibbon::SetDocumentName(const QString& name)
{
    document_->setText(name);
}
