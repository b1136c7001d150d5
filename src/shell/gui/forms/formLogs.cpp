/*
 * Shows the change log of the connected database, read again at each showing. When a grid factory
 * is set, the grid it makes takes the place of the built-in table; otherwise a joined query fills
 * that table through the model. Either way the window is widened to the columns.
 */
#include "shell/forms/formLogs.h"
#include "grid/GridFunctions.h"

#include "shell/app/ProjectBackend.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

struct LogColumn {
    const char* title; // "||" is a line break
    int width; // characters
};

// Matched by position with the columns of the SELECT in FormShow, so both must change together.
const LogColumn kColumns[] = {
    {"№ п/п", 6},      {"Компьютер", 16}, {"Пользователь||компьютера", 16}, {"Пользователь", 12},
    {"Объект", 40},    {"Действие", 24},  {"Кол-во||записей||(строк)", 10}, {"Начало", 19},
    {"Окончание", 19},
};

} // namespace

TfrmLogs::TfrmLogs(ProjectBackend* backend, QWidget* parent) : QDialog(parent), backend_(backend)
{
    setWindowTitle(QStringLiteral("История изменений базы данных"));
    resize(1000, 500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    DBLogs = new QTableView(this);
    DBLogs->setObjectName(QStringLiteral("DBLogs"));
    DBLogs->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBLogs->setSelectionMode(QAbstractItemView::SingleSelection);
    DBLogs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBLogs->verticalHeader()->setVisible(false);
    DBLogs->verticalHeader()->setDefaultSectionSize(18);
    DBLogs->horizontalHeader()->setMinimumHeight(58);
    layout->addWidget(DBLogs);
    model_ = new QSqlQueryModel(this);
    DBLogs->setModel(model_);
}

void TfrmLogs::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

bool TfrmLogs::eventFilter(QObject* watched, QEvent* event)
{
    // Plain Escape closes the dialog before the grid sees the key; with a modifier held it goes on
    // to the grid.
    if (watched == grid_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
        && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        reject();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmLogs::FormShow()
{
    if (!backend_->IsConnected()) {
        model_->clear();
        return;
    }
    if (CreateGrid) {
        // The grid is made once, at the first connected showing, and later showings reuse it.
        if (!grid_) {
            grid_ = CreateGrid(this);
            grid_->installEventFilter(this);
            layout()->addWidget(grid_);
            DBLogs->hide();
            WidenToColumns(this, qobject_cast<QTableView*>(grid_));
        }
        if (NewestRow)
            NewestRow();
        return;
    }
    // Left joins keep log rows whose object or operation has no match, and the ascending ID puts
    // the latest entry last.
    QSqlQuery q(backend_->Database());
    q.exec(
        QStringLiteral("SELECT Logs.ID, Logs.Comp, Logs.CompUser, Logs.BaseUser, Objects.ObjName, Operations.OpName, "
                       "Logs.\"Count\", Logs.StartTime, Logs.EndTime FROM Logs "
                       "LEFT JOIN Objects ON Objects.ID = Logs.ObjectID "
                       "LEFT JOIN Operations ON Operations.ID = Logs.OperationID ORDER BY Logs.ID"));
    model_->setQuery(std::move(q));
    // The model may fetch in batches of 255, so 600 rows would first count as 255 and the
    // selection below would miss the last entry.
    while (model_->canFetchMore())
        model_->fetchMore();
    const int zero = QFontMetrics(DBLogs->font()).horizontalAdvance(QLatin1Char('0'));
    for (int c = 0; c < int(std::size(kColumns)); ++c) {
        // Header: the caption, then the column's number.
        const QString title = QString::fromUtf8(kColumns[c].title).replace(QStringLiteral("||"), QStringLiteral("\n"));
        // Needs the query set first, as the model refuses headers for columns it lacks. For c = 2
        // the caption takes two lines and "03" the third.
        model_->setHeaderData(c, Qt::Horizontal, title + QStringLiteral("\n") + QString::asprintf("%02d", c + 1));
        // With a zero 7 pixels wide, the first column gets 7 * 6 + 8 = 50 pixels.
        DBLogs->setColumnWidth(c, zero * kColumns[c].width + 8);
    }
    WidenToColumns(this, DBLogs);
    if (model_->rowCount() > 0)
        DBLogs->selectRow(model_->rowCount() - 1);
    DBLogs->scrollToBottom();
}
