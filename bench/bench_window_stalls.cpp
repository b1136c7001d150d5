// The window's stalls over the whole program on a project of 1,000,000
// parcels (offscreen): the program as it starts (its objects, its pages
// joined, the administrator logged in), then every page the ribbon shows,
// and on each of its views every column a user can reach: a letter (Latin
// and Cyrillic), Ctrl+A, Ctrl+C, Home, End, Ctrl+End, PageDown; on each grid
// a sort by a header click; on the parcels page a filter, "Найти" of a text
// nobody has (find_ms=), the same on the page sorted by the category, a
// column with no index (find_sorted_ms=), and of an address no parcel has in
// «Район по КЛАДР» (find_address_ms=), "Отмена" 200 ms into a find on the
// sorted page (find_cancel_ms=, bound 100 ms), and a cell edit posted while another
// program (a child process on the project with BEGIN IMMEDIATE) holds the
// project's write lock; then a change that deletes the kind-1 parcels'
// values (results_deleted=, results_left= must be 0); a band of the land-survey cost scale posted
// under the rule by the scale (scale_band_parcels=, the kind-6 parcels of
// the band, and scale_values_wrong=, must be 0); the project opened again
// while another program holds its write lock (open_locked_ms=, its stall
// bounded as every command's).
//
// A timer on the window thread ticks every 2 ms; a gap between two ticks is
// the time the window thread kept from its event loop. Gaps while a progress
// window is shown are the job's and are not counted (the window answers in
// it). Printed: the longest stall of each kind of command and
// longest_stall_ms= with longest_stall_command=, open_stall_ms= (the project's
// open, not bounded here). Past 100 ms: error= and a non-zero exit.
// An argument sets the parcels of the generated project.
#include "BenchDomains.h"
#include "ProgramPages.h"
#include "ProjectGenerator.h"

#include "grid/AddressPicker.h"
#include "grid/FindDialog.h"
#include "grid/PexInplaceEdit.h"
#include "grid/PexDBGrid.h"
#include "grid/TablePage.h"
#include "platform/Registry.h"
#include "shell/Database.h"
#include "shell/data/DataSet.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/data/Confirmations.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "parcels/ParcelsData.h"
#include "shell/Functions.h"
#include "shell/forms/MainWindow.h"
#include "shell/forms/StartUp.h"
#include "shell/forms/formLogin.h"
#include "shell/forms/formProgress.h"
#include "shell/app/RibbonActions.h"
#include "shell/kladr/KladrCodes.h"
#include "shell/kladr/KladrTree.h"
#include "shell/kladr/formTreeKLADR.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <algorithm>
#include <map>
#include <vector>

namespace {

constexpr double kBoundMs = 100;

// The largest gap between two ticks of the window thread, outside a progress
// window, and the command it fell in.
class StallProbe {
public:
    StallProbe()
    {
        ticker_.setInterval(2);
        ticker_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
        ticker_.start();
        gap_.start();
    }
    // Runs the command, then lets the loop run what it left (paints, timers).
    void run(const QString& kind, const QString& what, const std::function<void()>& command)
    {
        current_ = QStringLiteral("between"); // what the bench did since the command before
        tick();
        current_ = kind;
        what_ = what;
        command();
        tick();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        tick();
    }
    // The bench's own work on the window thread (a check of what a command
    // stored, a helper process started): not the program's, not measured.
    template <class Work>
    auto unmeasured(Work work)
    {
        tick();
        const auto restart = qScopeGuard([this] { gap_.restart(); });
        return work();
    }
    double longest = 0;
    QString longestCommand;
    std::map<QString, double> byKind;
    std::vector<std::pair<double, QString>> over; // the stalls past a quarter of the bound

private:
    static bool progressShown()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && qobject_cast<TfrmProgress*>(w))
                return true;
        return false;
    }
    void tick()
    {
        const double ms = double(gap_.nsecsElapsed()) / 1e6;
        gap_.restart();
        const bool progress = progressShown();
        if (!progress && !progressBefore_) {
            double& kind = byKind[current_];
            kind = std::max(kind, ms);
            if (ms > longest) {
                longest = ms;
                longestCommand = current_ + u' ' + what_;
            }
            if (ms > kBoundMs / 4)
                over.emplace_back(ms, current_ + u' ' + what_);
        }
        progressBefore_ = progress;
    }

    QTimer ticker_;
    QElapsedTimer gap_;
    QString current_ = QStringLiteral("start"), what_;
    bool progressBefore_ = false;
};

struct Press {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

const Press kPresses[] = {
    {"z", Qt::Key_Z, Qt::NoModifier},
    {"я", Qt::Key_unknown, Qt::NoModifier},
    {"Ctrl+A", Qt::Key_A, Qt::ControlModifier},
    {"Ctrl+C", Qt::Key_C, Qt::ControlModifier},
    {"Home", Qt::Key_Home, Qt::NoModifier},
    {"End", Qt::Key_End, Qt::NoModifier},
    {"Ctrl+End", Qt::Key_End, Qt::ControlModifier},
    {"PageDown", Qt::Key_PageDown, Qt::NoModifier},
};

// Leaves an editor a key opened and the record's edit, as Esc does.
void leaveEdit(QAbstractItemView& view)
{
    if (auto* grid = qobject_cast<TPexDBGrid*>(&view)) {
        if (grid->Editor)
            QTest::keyClick(grid->Editor, Qt::Key_Escape);
        if (DataSet* ds = grid->GetDataSource(); ds && ds->isActive() && ds->state() != DataSetState::Browse)
            ds->cancel();
    }
}

// The columns a user reaches in a view.
QList<int> shownColumns(QAbstractItemView& view)
{
    QList<int> columns;
    auto* table = qobject_cast<QTableView*>(&view);
    for (int c = 0; c < view.model()->columnCount(); ++c)
        if (!table || (!table->isColumnHidden(c) && table->columnWidth(c) > 0))
            columns << c;
    return columns;
}

// The first column of a grid a header click sorts (no fixed column).
int firstDataColumn(TPexDBGrid& grid)
{
    for (int c = grid.GetFixedCols(); c < grid.GetColCount(); ++c)
        if (grid.IsColumnVisible(c) && grid.GetColumn(c).Field.GetField())
            return c;
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::ProjectSpec spec;
    if (argc > 1)
        spec.parcels = std::atoi(argv[1]);
    // A copy of the generated project: the run deletes its kind-1 values.
    QTemporaryDir registry;
    const QString project = registry.filePath(QStringLiteral("stalls.nuva"));
    QStringList errors;
    if (!QFile::copy(bench::GeneratedProject(spec), project)) {
        std::printf("error=the generated project could not be copied\n");
        return 1;
    }

    // The registry of a user of its own; every question answered yes.
    QDir(registry.path()).mkpath(QStringLiteral("machine"));
    QDir(registry.path()).mkpath(QStringLiteral("user"));
    SetRegistryFolders(registry.filePath(QStringLiteral("machine")), registry.filePath(QStringLiteral("user")));
    QStringList said;
    SetMessageBoxHandler([&said](const QString& text, int flags) {
        said << text;
        return (flags & MB_YESNO) ? IDYES : IDOK;
    });

    StartUpOptions options;
    options.programDir = QStringLiteral(NUVA_BUILD_DIR "/bin");
    std::unique_ptr<ProgramObjects> objects = CreateProgramObjects(std::move(options));
    JoinProgram(*objects);
    TWndMain* window = objects->main.get();
    window->RunDialog = [&objects](QDialog& dialog) {
        if (&dialog != objects->login)
            return int(QDialog::Rejected);
        dialog.setResult(QDialog::Rejected);
        dialog.show();
        objects->login->edUser->setText(QStringLiteral("admin"));
        objects->login->edPassword->clear();
        objects->login->bbOk->click();
        dialog.hide();
        return dialog.result();
    };
    window->resize(1400, 900);
    window->show();

    StallProbe probe;
    QElapsedTimer openTime;
    openTime.start();
    bool opened = false;
    probe.run(QStringLiteral("open"), project, [&] { opened = window->OpenProject(project) && window->LoggedIn; });
    const double openStall = probe.byKind[QStringLiteral("open")];
    probe.longest = 0;
    probe.longestCommand.clear();
    probe.over.clear();
    std::printf("parcels=%d\nopen_ms=%lld\nopen_stall_ms=%.0f\n", spec.parcels, openTime.elapsed(), openStall);
    if (!opened) {
        std::printf("error=the project did not open: %s\n", said.join(u' ').toUtf8().constData());
        return 1;
    }

    // Another program (a child process on the project) holding the
    // project's write lock for ms, until it ends.
    const auto holdWriteLock = [&](QProcess& holder, int ms) {
        holder.start(QStringLiteral(NUVA_BUILD_DIR "/bin/nuva_sqlite_probe"),
                     {project, QStringLiteral("BEGIN IMMEDIATE"),
                      QStringLiteral("UPDATE ProjectData2 SET VarValue = VarValue WHERE 0"), QStringLiteral("say:held"),
                      QStringLiteral("sleep:%1").arg(ms)});
        bool held = holder.waitForStarted(10000);
        QString out;
        while (held && !out.contains(QStringLiteral("held")) && holder.state() == QProcess::Running) {
            holder.waitForReadyRead(1000);
            out += QString::fromUtf8(holder.readAllStandardOutput());
        }
        held = out.contains(QStringLiteral("held"));
        if (!held)
            errors << QStringLiteral("no process held the write lock: ") + out
                    + QString::fromUtf8(holder.readAllStandardError());
        return held;
    };

    // A modal dialog a command opens (an export) is closed at once; a job's
    // progress window stays.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget(); w && !qobject_cast<TfrmProgress*>(w))
            w->close();
    });
    closer.start(20);

    int pages = 0, keys = 0;
    window->ApplicationEventsIdle();
    for (const ActionSpec& command : RibbonActionSpecs()) {
        if (!command.pageCommand || !window->Action(command.name)->isEnabled())
            continue;
        probe.run(QStringLiteral("page"), command.name, [&] { window->Action(command.name)->trigger(); });
        DockedPage* page = window->CurrentForm;
        if (!page || command.header.isEmpty())
            continue;
        ++pages;
        for (QAbstractItemView* view : page->PageWidget()->findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->model() || view->model()->rowCount() == 0
                || view->focusPolicy() == Qt::NoFocus)
                continue;
            for (const int column : shownColumns(*view))
                for (const Press& p : kPresses) {
                    view->setCurrentIndex(view->model()->index(0, column));
                    view->setFocus();
                    const QString what = QStringLiteral("%1:%2 column %3 %4")
                                             .arg(command.name, view->objectName())
                                             .arg(column)
                                             .arg(QString::fromUtf8(p.name));
                    probe.run(QStringLiteral("key"), what, [&] {
                        if (p.key == Qt::Key_unknown) { // a letter of no Latin key: its text alone
                            QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(p.name));
                            QApplication::sendEvent(view, &down);
                        } else {
                            QTest::keyClick(view, p.key, p.modifiers);
                        }
                    });
                    ++keys;
                    leaveEdit(*view);
                }
            // A header click sorts the grid; the cycle goes round to no sort.
            if (auto* grid = qobject_cast<TPexDBGrid*>(view); grid && grid->GetDataSource()) {
                const int column = firstDataColumn(*grid);
                for (int i = 0; column >= 0 && i < 3; ++i) {
                    probe.run(QStringLiteral("sort"), command.name,
                              [&] { grid->FixedCellClick(column, grid->Header.CaptionRow); });
                    if (grid->SortFieldName.isEmpty())
                        break;
                }
            }
        }
    }

    // The parcels page: a filter, a find, and a post while another program writes.
    window->Action(QStringLiteral("aParcels"))->trigger();
    QCoreApplication::processEvents();
    auto* parcels = dynamic_cast<TTablePage*>(window->CurrentForm);
    if (!parcels || !parcels->Grid || !parcels->PageDataSet()) {
        errors << QStringLiteral("the parcels page did not open");
    } else {
        DataSet& ds = *parcels->PageDataSet();
        ds.first();
        const QString district = ds.fieldByName(QStringLiteral("KLADR"))->value().toString();
        const QString condition = QStringLiteral("KLADR LIKE '%1'").arg(KLADRToLikePattern(district));
        probe.run(QStringLiteral("filter"), condition, [&] { parcels->ApplyFilter(condition); });
        probe.run(QStringLiteral("filter"), QStringLiteral("off"), [&] { parcels->ApplyFilter(QString()); });

        parcels->Grid->FocusField(QStringLiteral("CadastralNo2"));
        probe.run(QStringLiteral("find"), QStringLiteral("dialog"), [&] { parcels->tbFindClick(); });
        // "Найти" in the column the dialog shows set up by `set`, to the end
        // of the rows; its whole time printed as <kind>_ms=.
        const auto timeFind = [&](const QString& kind, const std::function<void(TfrmFind&)>& set) {
            auto* find = parcels->findChild<TfrmFind*>();
            if (!find || !find->isVisible()) {
                errors << QStringLiteral("the find dialog did not show");
                return;
            }
            set(*find);
            QEventLoop done;
            bool finished = false;
            QObject::connect(find, &TfrmFind::searchFinished, &done, [&] {
                finished = true;
                done.quit();
            });
            if (!find->btFind->isEnabled()) {
                errors << QStringLiteral("the find dialog's button is disabled (%1)").arg(kind);
                return;
            }
            QElapsedTimer findTime;
            findTime.start();
            probe.run(kind, QStringLiteral("Найти"), [&] {
                find->btFind->click();
                if (!finished)
                    done.exec();
            });
            std::printf("%s_ms=%lld\n", kind.toUtf8().constData(), findTime.elapsed());
        };
        timeFind(QStringLiteral("find"), [](TfrmFind& find) { find.cbFind->setEditText(QStringLiteral("нет такого номера")); });
        // The page sorted by a column with no index, then the same find, and
        // one of an address no parcel has (the region's own name: a parcel's
        // address names its district and what lies below) in the address
        // column, whose text is made of the KLADR code.
        TPexDBGrid& grid = *parcels->Grid;
        int category = -1;
        for (int c = grid.GetFixedCols(); c < grid.GetColCount() && category < 0; ++c)
            if (const Field* f = grid.GetColumn(c).Field.GetField(); f && f->fieldName() == QLatin1String("Category"))
                category = c;
        if (category < 0)
            errors << QStringLiteral("the parcels page has no column of the category");
        else
            probe.run(QStringLiteral("sort"), QStringLiteral("Категория"),
                      [&] { grid.FixedCellClick(category, grid.Header.CaptionRow); });
        std::printf("find_sorted_by=%s\n", ds.indexFieldNames().toUtf8().constData());
        timeFind(QStringLiteral("find_sorted"),
                 [](TfrmFind& find) { find.cbFind->setEditText(QStringLiteral("нет такого номера")); });
        // "Отмена" 200 ms into the same find of another text: the time until
        // the search has ended (find_cancel_ms=, bound 100 ms).
        if (auto* find = parcels->findChild<TfrmFind*>(); find && find->isVisible()) {
            find->cbFind->setEditText(QStringLiteral("нет такого номера, отмена"));
            QEventLoop done;
            QObject::connect(find, &TfrmFind::searchFinished, &done, &QEventLoop::quit);
            QElapsedTimer cancelTime;
            QTimer::singleShot(200, find, [&] {
                cancelTime.start();
                find->btCancel->click();
            });
            find->btFind->click();
            done.exec();
            const qint64 cancelMs = cancelTime.isValid() ? cancelTime.elapsed() : -1;
            std::printf("find_cancel_ms=%lld\n", cancelMs);
            if (cancelMs < 0 || cancelMs > qint64(kBoundMs))
                errors << QStringLiteral("«Отмена» of the find took %1 ms (ended before it: -1)").arg(cancelMs);
        }
        const QString region = objects->tree && objects->tree->Model().Count() > 0
            ? objects->tree->Model().NodeAt(0).code
            : QString();
        if (region.isEmpty())
            errors << QStringLiteral("the address tree is empty");
        timeFind(QStringLiteral("find_address"), [&](TfrmFind& find) {
            const int i = find.cbWhere->findText(QStringLiteral("Район по КЛАДР"));
            if (i < 0) {
                errors << QStringLiteral("the find dialog offers no «Район по КЛАДР»");
                return;
            }
            find.cbWhere->setCurrentIndex(i);
            emit find.cbWhere->activated(i);
            find.frmKLADRFind->setCode(region);
        });
        if (auto* find = parcels->findChild<TfrmFind*>())
            find->close();

        // Another program holds the write lock; the page posts an edit.
        QProcess holder;
        if (holdWriteLock(holder, 120000)) {
            parcels->SetEditMode(true);
            TPexDBGrid& grid = *parcels->Grid;
            ds.first();
            said.clear();
            // The area (a digit added keeps it a number), else the first column a user may edit.
            QString edited;
            if (grid.FocusField(QStringLiteral("Area")) && grid.EditCurrent() && grid.Editor)
                edited = QStringLiteral("Area");
            for (int c = grid.GetFixedCols(); c < grid.GetColCount() && !grid.Editor; ++c)
                if (grid.IsColumnVisible(c) && grid.GetColumn(c).Field.GetField()) {
                    grid.SetCol(c);
                    if (grid.EditCurrent() && grid.Editor)
                        edited = grid.GetColumn(c).Field.GetField()->fieldName();
                }
            if (grid.Editor && grid.GetSelectedColumn() && grid.GetSelectedColumn()->Field.GetField())
                edited = grid.GetSelectedColumn()->Field.GetField()->fieldName();
            if (!grid.Editor) {
                errors << QStringLiteral("no column of the parcels page may be edited");
            } else {
                QTest::keyClicks(grid.Editor, QStringLiteral("1"));
                QElapsedTimer postTime;
                postTime.start();
                std::printf("post_locked_field=%s\n", edited.toUtf8().constData());
                probe.run(QStringLiteral("post_locked"), edited,
                          [&] { QTest::keyClick(grid.Editor ? static_cast<QWidget*>(grid.Editor) : &grid, Qt::Key_Down); });
                std::printf("post_locked_ms=%lld\n", postTime.elapsed());
                std::printf("post_locked_said=%s\n", said.join(QStringLiteral(" / ")).simplified().toUtf8().constData());
                if (ds.state() != DataSetState::Browse)
                    ds.cancel();
            }
            parcels->SetEditMode(false);
        }
        holder.kill();
        holder.waitForFinished(10000);
    }

    // A change that makes the kind-1 parcels' values stale, agreed to: the
    // values deleted as the commands' stores delete them.
    Tdm& module = *static_cast<DataModuleBackend*>(objects->backend.get())->Module();
    const bool resultsBefore = ResultsStored(module.handle(), *module.findResults(kKind1ParcelResults));
    probe.run(QStringLiteral("results"), QStringLiteral("kind-1 values deleted"), [&] {
        if (ConfirmReset(module, kKind1ParcelResults))
            StoreWithDependentReset(module, [](sqlite3*) {});
    });

    // A band of the land-survey cost scale posted under the rule by the scale:
    // the band and every kind-6 parcel's values stored by a job.
    ExecSql(module.handle(), QStringLiteral("UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'"));
    DataSet* bands = ParcelData(module).adtMejCosts;
    if (!bands->isActive())
        bands->open();
    bands->first();
    const double bandCost = bands->fieldByName(QStringLiteral("Cost"))->asFloat() + 1000;
    const double bandTop = bands->fieldByName(QStringLiteral("Do"))->asFloat() * 10000;
    probe.run(QStringLiteral("scale"), QStringLiteral("band posted"), [&] {
        bands->edit();
        bands->fieldByName(QStringLiteral("Cost"))->setValue(bandCost);
        bands->post();
    });
    const auto kind6InBand = [&](const char* condition) {
        return QueryValue(module.handle(),
                          QStringLiteral("SELECT count(*) FROM Parcels WHERE CalcNo = 6 AND NUM(Area) < ? AND %1")
                              .arg(QString::fromLatin1(condition)),
                          {bandTop, bandCost})
            .toInt();
    };
    const int bandParcels = probe.unmeasured([&] { return kind6InBand("? IS NOT NULL"); });
    const int bandWrong = probe.unmeasured([&] { return kind6InBand("Cost IS NOT ?"); });
    std::printf("scale_band_parcels=%d\nscale_values_wrong=%d\n", bandParcels, bandWrong);
    if (bandParcels == 0 || bandWrong != 0)
        errors << QStringLiteral("the kind-6 values did not follow the band (%1 parcels in it, %2 wrong)")
                      .arg(bandParcels)
                      .arg(bandWrong);

    // The project opened again while another program holds its write lock
    // for a few seconds: the open waits for it in its job, under its
    // progress window, never on the window thread (open_locked_stall_ms=).
    {
        QProcess holder;
        // Closed first: the open is then the program's first on the file,
        // which renews the project's token, a write.
        probe.run(QStringLiteral("close"), project, [&] { objects->backend->CloseDatabase(); });
        if (probe.unmeasured([&] { return holdWriteLock(holder, 3000); })) {
            said.clear();
            bool reopened = false;
            QElapsedTimer lockedTime;
            lockedTime.start();
            probe.run(QStringLiteral("open_locked"), project,
                      [&] { reopened = window->OpenProject(project) && window->LoggedIn; });
            std::printf("open_locked_ms=%lld\n", lockedTime.elapsed());
            if (!reopened)
                errors << QStringLiteral("the project did not open beside another program's write lock: ")
                        + said.join(u' ');
        }
        holder.kill();
        holder.waitForFinished(10000);
    }
    closer.stop();

    std::printf("pages=%d\nkeys=%d\n", pages, keys);
    for (const auto& [kind, ms] : probe.byKind)
        if (kind != QLatin1String("open") && kind != QLatin1String("start") && kind != QLatin1String("between"))
            std::printf("%s_stall_ms=%.0f\n", kind.toUtf8().constData(), ms);
    std::sort(probe.over.begin(), probe.over.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < probe.over.size() && i < 10; ++i)
        std::printf("stall_%zu=%.0f ms %s\n", i + 1, probe.over[i].first, probe.over[i].second.toUtf8().constData());
    std::printf("longest_stall_ms=%.0f\n", probe.longest);
    std::printf("longest_stall_command=%s\n", probe.longestCommand.toUtf8().constData());
    if (probe.longest > kBoundMs)
        errors << QStringLiteral("the window thread kept from its loop %1 ms (%2), past the bound of %3 ms")
                      .arg(probe.longest, 0, 'f', 0)
                      .arg(probe.longestCommand)
                      .arg(kBoundMs);
    const int resultsLeft = QueryValue(module.handle(), QStringLiteral("SELECT count(*) FROM Parcels WHERE CalcNo = 1 "
                                                                      "AND SCCost IS NOT NULL"))
                                .toInt();
    std::printf("results_deleted=%s\nresults_left=%d\n", resultsBefore ? "yes" : "none stored", resultsLeft);
    if (!resultsBefore || resultsLeft != 0)
        errors << QStringLiteral("the kind-1 values were not deleted (stored before: %1, left: %2)")
                      .arg(resultsBefore ? QStringLiteral("yes") : QStringLiteral("no"))
                      .arg(resultsLeft);
    objects.reset();
    SetMessageBoxHandler({});
    SetRegistryFolders({}, {});
    return bench::ReportErrors(errors);
}
