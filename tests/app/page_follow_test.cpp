// Every parcel list the ribbon shows follows every write: after a write on
// the window thread's connection, on a job's own, by another program (the
// sqlite3 shell) or by another copy of the program, the list on show (for
// another process's write, within the bound of the program's look) and each
// hidden one once it is shown again hold what a fresh statement reads, at
// the record it was on while that record is stored. The lists are the pages
// of the ribbon's commands whose query reads the parcels; the writes are
// generated from the tables those queries read (a value changed, a row
// deleted, a table emptied), and the commands of the register and the kind
// pages that write parcels run as the user runs them.
#include "ProgramPagesFixture.h"
#include "SqliteProbe.h"

#include "grid/GroupModify.h"
#include "grid/PexDBGrid.h"
#include "grid/PexInplaceEdit.h"
#include "market_model/factors/FactorChange.h"
#include "market_model/groups/GroupingsPage.h"
#include "parcels/CadastrToKLADR.h"
#include "parcels/statistics/StatisticsPages.h"
#include "soil_valuation/varieties/SoilVarietiesPage.h"
#include "platform/Job.h"
#include "shell/TableWrites.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/data/DataSet.h"
#include "shell/data/DatabaseJob.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "xml_exchange/export/RegisterExport.h"
#include "xml_exchange/export/formExportXML.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSet>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <iostream>
#include <sqlite3.h>

namespace {

// One statement on a job's own connection, in another thread.
class StatementJob : public DatabaseJob {
public:
    StatementJob(const QString& path, QString sql) : DatabaseJob(path), sql_(std::move(sql)) { }

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback&) override
    {
        JobResult r;
        try {
            ExecSql(SqliteHandle(db), sql_);
        } catch (const DatabaseError& e) {
            r.outcome = JobResult::Outcome::Failed;
            r.error = e.text;
        }
        return r;
    }

private:
    QString sql_;
};

// A value as both sides show it.
QString cellText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("NULL");
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}

struct Rows {
    QStringList rows;
    QVariantList keys;
    bool operator==(const Rows& o) const { return rows == o.rows; }
};

// What the statement of the page's dataset reads now, in the columns the
// dataset has as fields.
Rows storedRows(DataSet& ds, QStringList& columns, const QString& statement = QString())
{
    Rows out;
    SqlStatement st(SqliteHandle(ds.database()), statement.isEmpty() ? ds.rowsStatement() : statement);
    for (const auto& [name, value] : ds.params())
        st.bind(name, value);
    columns.clear();
    int keyColumn = -1;
    for (int c = 0; c < st.columnCount(); ++c) {
        const Field* f = ds.findField(st.columnName(c));
        if (f && f->fieldKind() == FieldKind::Data && !columns.contains(st.columnName(c)))
            columns << st.columnName(c);
        if (st.columnName(c).compare(ds.keyField(), Qt::CaseInsensitive) == 0)
            keyColumn = c;
    }
    while (st.step()) {
        QStringList cells;
        for (int c = 0; c < st.columnCount(); ++c)
            if (columns.contains(st.columnName(c)))
                cells << cellText(st.value(c));
        out.rows << cells.join(u'|');
        out.keys << (keyColumn >= 0 ? st.value(keyColumn) : QVariant());
    }
    return out;
}

// What the page's dataset holds, in the same columns.
Rows pageRows(DataSet& ds, const QStringList& columns)
{
    Rows out;
    if (!ds.isActive())
        return out;
    const int at = ds.recNo();
    ds.disableControls();
    for (int i = 1; i <= ds.recordCount(); ++i) {
        ds.setRecNo(i);
        QStringList cells;
        for (const QString& c : columns)
            cells << cellText(ds.fieldByName(c)->value());
        out.rows << cells.join(u'|');
    }
    if (at > 0)
        ds.setRecNo(at);
    ds.enableControls();
    return out;
}

QVariant currentKey(DataSet& ds)
{
    const Field* key = ds.isActive() && !ds.isEmpty() ? ds.findField(ds.keyField()) : nullptr;
    return key ? key->value() : QVariant();
}

class PagesFollow : public ProgramPages {
protected:
    struct List {
        QString command;
        TTablePage* page;
        QVariant row; // the record made current before the write
        Rows shown; // its rows after the last write
    };
    std::vector<List> lists;
    QString path;

    DataSet& ds(const List& l) const { return *l.page->PageDataSet(); }
    Tdm& module() const { return *static_cast<DataModuleBackend*>(backend())->Module(); }

    // The parcel lists: the pages of the ribbon's commands whose query reads
    // the parcels, each once (in the mode of its first command).
    void collectLists()
    {
        QSet<TTablePage*> seen;
        for (const QString& command : pageCommands()) {
            if (shownAfter(command).isEmpty())
                continue;
            auto* page = dynamic_cast<TTablePage*>(main()->CurrentForm);
            DataSet* d = page ? page->PageDataSet() : nullptr;
            if (!d || !d->isActive() || seen.contains(page))
                continue;
            if (TablesReadBy(SqliteHandle(d->database()), d->rowsStatement()).contains("Parcels", Qt::CaseInsensitive)) {
                seen.insert(page);
                lists.push_back({command, page, {}, {}});
            }
        }
    }

    void show(List& l)
    {
        main()->ShowDockedForm(l.page);
        QCoreApplication::processEvents();
    }

    // Every list shown once, its second record made current (the first
    // would hide a page that went back to its first row); `onShow` last.
    void prepare(size_t onShow)
    {
        for (size_t i = 0; i <= lists.size(); ++i) {
            List& l = lists[i < lists.size() ? (onShow + 1 + i) % lists.size() : onShow];
            show(l);
            DataSet& d = ds(l);
            if (d.isActive() && d.recordCount() > 1)
                d.setRecNo(2);
            l.row = currentKey(d);
            QStringList columns;
            storedRows(d, columns);
            l.shown = pageRows(d, columns);
        }
    }

    // The list on show, then each hidden one as it is shown: the stored rows,
    // at the record it was on. True when some list shows other rows than
    // before the write (the write was seen). Another process's write is seen
    // by the program's look: the list on show is given the bound.
    bool check(size_t onShow, const QString& write, bool otherProcess = false)
    {
        QCoreApplication::processEvents();
        if (otherProcess)
            waitUntilShown(lists[onShow]);
        bool changed = false;
        for (size_t i = 0; i < lists.size(); ++i) {
            List& l = lists[(onShow + i) % lists.size()];
            if (i > 0)
                show(l);
            SCOPED_TRACE((write + QStringLiteral(" — ") + l.command + (i == 0 ? " (on show)" : " (hidden)")).toStdString());
            DataSet& d = ds(l);
            QStringList columns;
            const Rows stored = storedRows(d, columns);
            const Rows shown = pageRows(d, columns);
            EXPECT_EQ(shown.rows.join(u'\n').toStdString(), stored.rows.join(u'\n').toStdString());
            if (!l.row.isNull() && stored.keys.contains(l.row)) {
                EXPECT_EQ(cellText(currentKey(d)), cellText(l.row));
            }
            changed = changed || shown.rows != l.shown.rows;
        }
        return changed;
    }

    // The program's look at another program's commits comes within a
    // second or two (its idle pass); 20 s catch a look that never comes.
    void waitUntilShown(List& l)
    {
        QStringList columns;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (pageRows(ds(l), columns).rows == storedRows(ds(l), columns).rows && !l.page->RowsStale())
                return;
            QThread::msleep(20);
        }
    }

    // A write by another program on the file (the sqlite3 shell as a user
    // runs it, the foreign keys on).
    void byOtherProgram(const QString& sql)
    {
        const ProbeRun r = RunSqliteProbe(path, {"--busy=20000", "PRAGMA foreign_keys = ON", sql});
        if (r.status != 0)
            throw DatabaseError(r.output);
    }

    // A command of another copy of the program on the project.
    void byOtherCopy(const QStringList& command)
    {
        QProcess copy;
        copy.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("nuva_other_copy")),
                   QStringList{path} + command);
        ASSERT_TRUE(copy.waitForFinished(120000));
        const QString out = QString::fromUtf8(copy.readAllStandardOutput());
        ASSERT_EQ(copy.exitCode(), 0) << out.toStdString() << copy.readAllStandardError().toStdString();
        ASSERT_TRUE(out.contains(QLatin1String("done"))) << out.toStdString();
    }

    void onJob(const QString& sql)
    {
        const JobResult r = RunJobAndWait(std::make_unique<StatementJob>(path, sql));
        if (r.outcome == JobResult::Outcome::Failed)
            throw DatabaseError(r.error);
    }
    QVariant value(const QString& sql) { return QueryValue(module().handle(), sql); }

    // A project of three rows in every list, the list of the command on
    // show; null when it is not shown or holds fewer rows.
    TTablePage* openList(const QString& file, const char* command)
    {
        startJoined();
        answers = {}; // every question: yes
        path = project(file, 3);
        open(path);
        if (shownAfter(QLatin1String(command)).isEmpty())
            return nullptr;
        auto* page = dynamic_cast<TTablePage*>(main()->CurrentForm);
        return page && page->PageDataSet()->recordCount() >= 3 ? page : nullptr;
    }

    // The post of a value typed into a row deleted meanwhile is refused.
    static void expectRefusedAsGone(DataSet& d)
    {
        try {
            d.post();
            ADD_FAILURE() << "stored into a deleted row";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.text, kRowNoLongerStored);
        }
    }
};

} // namespace

TEST_F(PagesFollow, EveryParcelListShowsTheStoredRowsAfterEveryWrite)
{
    startJoined();
    answers = {}; // every question: yes
    // Six of each: the rows each table's deletes leave still show the
    // deletes of the next table (the kind-1 parcels left are in the units
    // deleted last).
    path = project(QStringLiteral("follow.nuva"), 6);
    open(path);
    collectLists();
    QStringList commands, pages;
    for (const List& l : lists) {
        commands << l.command;
        pages << l.page->objectName();
    }
    // The register and every kind's list, kind 3 among them.
    pages.sort();
    EXPECT_EQ(pages, (QStringList{"frmParcels", "frmType1", "frmType2", "frmType3", "frmType4", "frmType5", "frmType6",
                                  "frmType7"}));
    ASSERT_FALSE(lists.empty());

    // The tables the lists read, and in each a value column a list shows.
    QStringList tables;
    for (const List& l : lists)
        for (const QString& t : TablesReadBy(module().handle(), ds(l).rowsStatement()))
            if (!tables.contains(t, Qt::CaseInsensitive))
                tables << t;
    tables.sort(Qt::CaseInsensitive);
    const auto shownColumn = [&](const QString& table) {
        SqlStatement info(module().handle(), QStringLiteral("SELECT name, type FROM pragma_table_info(?)"));
        info.bind(1, table);
        while (info.step())
            if (info.value(1).toString().contains(QLatin1String("REAL"), Qt::CaseInsensitive))
                for (const List& l : lists)
                    if (ds(l).findField(info.value(0).toString()))
                        return info.value(0).toString();
        return QString();
    };

    struct Write {
        QString name;
        std::function<void()> run;
        bool otherProcess = false; // another program's or another copy's
    };
    std::vector<Write> writes;
    double figure = 4242.25;
    for (const QString& table : tables) {
        const QString t = QuoteIdent(table);
        if (const QString column = shownColumn(table); !column.isEmpty()) {
            const QString set = QStringLiteral("UPDATE %1 SET %2 = %3 WHERE rowid = (SELECT %4(rowid) FROM %1)");
            const QString window = set.arg(t, QuoteIdent(column), QString::number(figure += 1), QStringLiteral("max"));
            const QString job = set.arg(t, QuoteIdent(column), QString::number(figure += 1), QStringLiteral("min"));
            const QString other = set.arg(t, QuoteIdent(column), QString::number(figure += 1), QStringLiteral("max"));
            writes.push_back({window, [this, window] { module().ExecuteCommand(window); }});
            writes.push_back({job + " (job)", [this, job] { onJob(job); }});
            writes.push_back({other + " (another program)", [this, other] { byOtherProgram(other); }, true});
        }
        const QString del = QStringLiteral("DELETE FROM %1 WHERE rowid = (SELECT max(rowid) FROM %1)").arg(t);
        writes.push_back({del, [this, del] { module().ExecuteCommand(del); }});
        writes.push_back({del + " (job)", [this, del] { onJob(del); }});
        writes.push_back({del + " (another program)", [this, del] { byOtherProgram(del); }, true});
    }

    // The commands as the user runs them.
    const auto listOf = [&](const char* command) -> List& {
        for (List& l : lists)
            if (l.command.startsWith(QLatin1String(command)))
                return l;
        ADD_FAILURE() << command;
        return lists.front();
    };
    const auto modify = [&](const char* command, const char* field, const char* typed) {
        List& l = listOf(command);
        GroupModify m;
        std::unique_ptr<Job> job = m.Prepare(ds(l), TypedModifyValue(QLatin1String(field), QLatin1String(typed)));
        ASSERT_TRUE(job) << m.Refusal().message.toStdString();
        const GroupModifyResult r = m.Finish(RunJobAndWait(std::move(job)));
        ASSERT_EQ(r.status, GroupModifyResult::Done) << r.message.toStdString();
    };
    writes.push_back({"the register's group modification of «Поправка (руб.)»", [&] { modify("aParcels", "Servitut", "555"); }});
    writes.push_back({"the kind-2 list's group modification of «КС (руб.)»", [&] { modify("aType2", "Cost2", "12345"); }});
    writes.push_back({"another copy's group modification of «Поправка (руб.)» on the register",
                      [&] { byOtherCopy({"modify", "Servitut", "999"}); }, true});
    writes.push_back({"an edit of a cadastral number on the register", [&] {
                          DataSet& d = ds(listOf("aParcels"));
                          d.edit();
                          d.fieldByName("CadastralNo2")->setValue(QStringLiteral("01:02:0000077:1"));
                          d.post();
                      }});
    writes.push_back({"a delete on the register", [&] { listOf("aParcels").page->tbDeleteClick(); }});
    writes.push_back({"«Соответствие районов → Обработать участки»", [&] {
                          module().ExecuteCommand("UPDATE CadastrToKLADR SET KLADR = '0100200000000'");
                          EXPECT_GT(ProcessCadastrDistricts(module()), 0);
                      }});
    // A table emptied at once (SQLite's update hook never tells of it).
    writes.push_back({"DELETE FROM Type2 (job)", [&] { onJob("DELETE FROM Type2"); }});

    int seen = 0;
    for (size_t w = 0; w < writes.size(); ++w) {
        const size_t onShow = w % lists.size();
        prepare(onShow);
        try {
            writes[w].run();
        } catch (const DatabaseError& e) {
            // Refused by the schema (a row others refer to): nothing was written.
            std::cout << writes[w].name.toStdString() << ": " << e.text.toStdString() << '\n';
            continue;
        }
        if (check(onShow, writes[w].name, writes[w].otherProcess))
            ++seen;
        else
            ADD_FAILURE() << writes[w].name.toStdString() << " changed no list";
    }
    std::cout << "lists: " << commands.join(u' ').toStdString() << "\ntables: " << tables.join(u' ').toStdString()
              << "\nwrites seen: " << seen << " of " << writes.size() << '\n';
}

// A row being edited when its table is written elsewhere keeps the user's
// edit while the other rows are read around it; posted, the edit is stored.
// A value typed into a row deleted meanwhile is refused with its message and
// stored nowhere; cancelled, the list reads its rows.
TEST_F(PagesFollow, AnEditOutlivesAWriteElsewhereAndARowDeletedMeanwhileRefusesIt)
{
    TTablePage* page = openList(QStringLiteral("edit.nuva"), "aType2");
    ASSERT_TRUE(page);
    DataSet& d = *page->PageDataSet();
    const auto storedNow = [&] {
        QStringList columns;
        const Rows stored = storedRows(d, columns);
        return std::make_pair(stored, pageRows(d, columns));
    };

    // Posted: the edit is stored, then the other row's new number is read.
    d.setRecNo(2);
    const QVariant edited = currentKey(d);
    d.edit();
    d.fieldByName("DocNo")->setValue(QStringLiteral("Д-7"));
    onJob(QStringLiteral("UPDATE Parcels SET Cost = 777 WHERE ID = (SELECT max(ParcelID) FROM Type2)"));
    QCoreApplication::processEvents();
    EXPECT_EQ(d.state(), DataSetState::Edit);
    EXPECT_EQ(d.fieldByName("DocNo")->asString(), QStringLiteral("Д-7"));
    EXPECT_FALSE(page->RowsStale());
    EXPECT_EQ(d.recNo(), 2);
    d.post();
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->RowsStale());
    EXPECT_EQ(value(QStringLiteral("SELECT DocNo FROM Type2 WHERE ParcelID = %1").arg(edited.toLongLong())).toString(),
              QStringLiteral("Д-7"));
    auto [stored, shown] = storedNow();
    EXPECT_EQ(shown.rows, stored.rows);
    EXPECT_EQ(currentKey(d), edited);

    // The row deleted while it is being edited: the post is refused, nothing
    // stored; cancelled, the list reads its rows.
    d.setRecNo(2);
    const QVariant gone = currentKey(d);
    d.edit();
    d.fieldByName("DocNo")->setValue(QStringLiteral("Д-77"));
    onJob(QStringLiteral("DELETE FROM Parcels WHERE ID = %1").arg(gone.toLongLong()));
    QCoreApplication::processEvents();
    EXPECT_EQ(d.state(), DataSetState::Edit);
    expectRefusedAsGone(d);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM Type2 WHERE DocNo = 'Д-77'")).toInt(), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM Parcels WHERE ID = %1").arg(gone.toLongLong())).toInt(), 0);
    d.cancel();
    QCoreApplication::processEvents();
    std::tie(stored, shown) = storedNow();
    EXPECT_EQ(shown.rows, stored.rows);
    EXPECT_FALSE(stored.keys.contains(gone));
}

// The settings' OK keeps the open list at its row: their write is followed
// as every other.
TEST_F(PagesFollow, TheSettingsKeepTheOpenListAtItsRow)
{
    TTablePage* page = openList(QStringLiteral("settings.nuva"), "aType6Calc");
    ASSERT_TRUE(page);
    scriptKind6SpecificCost(QStringLiteral("3,25"));
    DataSet& d = *page->PageDataSet();
    d.setRecNo(3);
    const QVariant row = currentKey(d);
    QStringList columns;
    const Rows before = storedRows(d, columns);
    main()->Action(QStringLiteral("aProperties"))->trigger();
    QCoreApplication::processEvents();
    const Rows stored = storedRows(d, columns);
    EXPECT_NE(stored.rows, before.rows); // the values follow the new rule
    EXPECT_EQ(pageRows(d, columns).rows, stored.rows);
    EXPECT_EQ(currentKey(d), row);
    EXPECT_EQ(main()->CurrentForm, page);
}

// A setting the page's own statement is built from (the decimals of the
// specific cost) changed with the list open: the list is read by the new
// statement at its row, though no table it reads was written.
TEST_F(PagesFollow, TheDecimalsOfTheSpecificCostReadTheOpenListAgain)
{
    TTablePage* page = openList(QStringLiteral("decimals.nuva"), "aType2Calc");
    ASSERT_TRUE(page);
    module().ExecuteCommand(QStringLiteral("UPDATE Parcels SET Cost = 1234.5678, SCCost = 12.345678"));
    QCoreApplication::processEvents();
    DataSet& d = *page->PageDataSet();
    d.setRecNo(2);
    const QVariant row = currentKey(d);
    const QString before = page->PageSql();
    QStringList columns;
    storedRows(d, columns);
    const Rows shownBefore = pageRows(d, columns);
    scripts[objects->property] = [this](QDialog&) {
        objects->property->show();
        objects->property->udLenUPKS->setValue(0);
        objects->property->bbOk->click();
        return objects->property->result();
    };
    main()->Action(QStringLiteral("aProperties"))->trigger();
    QCoreApplication::processEvents();
    ASSERT_NE(page->PageSql(), before);
    const Rows stored = storedRows(d, columns, page->PageSql());
    EXPECT_NE(stored.rows, shownBefore.rows); // the new decimals change what the list shows
    EXPECT_EQ(pageRows(d, columns).rows, stored.rows);
    EXPECT_EQ(currentKey(d), row);
}

// An edit of a row another program deleted is refused; after the cancel the
// list is read again, as the refusal says: the row gone, another row's new
// value shown, and the edit of another row stored.
TEST_F(PagesFollow, TheCancelOfAnEditOnARowAnotherProgramDeletedReadsTheListAgain)
{
    TTablePage* page = openList(QStringLiteral("gone.nuva"), "aType2");
    ASSERT_TRUE(page);
    DataSet& d = *page->PageDataSet();
    d.setRecNo(2);
    const QVariant gone = currentKey(d);
    d.setRecNo(3);
    const QVariant other = currentKey(d);
    d.setRecNo(2);
    d.edit();
    d.fieldByName("DocNo")->setValue(QStringLiteral("Д-9"));
    byOtherProgram(QStringLiteral("DELETE FROM Parcels WHERE ID = %1; UPDATE Type2 SET DocNo = 'чужой' WHERE ParcelID = %2")
                       .arg(gone.toLongLong())
                       .arg(other.toLongLong()));
    expectRefusedAsGone(d);
    d.cancel();
    QCoreApplication::processEvents();
    QStringList columns;
    const Rows stored = storedRows(d, columns);
    EXPECT_EQ(pageRows(d, columns).rows, stored.rows);
    EXPECT_FALSE(stored.keys.contains(gone));
    ASSERT_TRUE(d.locate(d.keyField(), {other}));
    EXPECT_EQ(d.fieldByName("DocNo")->asString(), QStringLiteral("чужой"));
    d.edit();
    d.fieldByName("DocNo")->setValue(QStringLiteral("Д-10"));
    d.post();
    EXPECT_EQ(value(QStringLiteral("SELECT DocNo FROM Type2 WHERE ParcelID = %1").arg(other.toLongLong())).toString(),
              QStringLiteral("Д-10"));
}

// While a row of a table page is in edit, the page's other rows follow
// another program's commits. On every table page of the ribbon whose rows are
// read by key, the user types into a text cell of the second row; another
// program changes that column in the first row and deletes the third: within
// the program's look the rows shown are those stored, the editor still holds
// the typed text at its row, and the post stores it.
TEST_F(PagesFollow, EveryTablePageFollowsAroundARowInEdit)
{
    startJoined();
    answers = {}; // every question: yes
    // With analogs and a factor, so that the kind-3 and analogs' lists have
    // their columns and rows.
    QStringList analogs;
    for (int a = 1; a <= 4; ++a)
        analogs << QStringLiteral("INSERT INTO Analogs (ID, \"Exclude\", \"Name\", SCCost, FF12) VALUES (%1, 0, "
                                  "'Аналог %1', %2, %3)")
                       .arg(a)
                       .arg(10 + a)
                       .arg(40 * a);
    path = projectWithFactor(QStringLiteral("around.nuva"), 4, 12, QStringLiteral("Площадь"), analogs);
    open(path);
    const auto shownRows = [](DataSet& d, const QStringList& columns) {
        QStringList rows;
        for (int i = 0; i < d.recordCount(); ++i) {
            QStringList cells;
            for (const QString& c : columns) {
                const QVariant v = d.valueAt(i, d.findField(c));
                cells << cellText(v.typeId() == QMetaType::Bool ? QVariant(v.toInt()) : v); // stored as 0 or 1
            }
            rows << cells.join(u'|');
        }
        return rows;
    };
    QSet<TTablePage*> seen;
    QStringList covered, passedOver;
    for (const QString& command : pageCommands()) {
        if (shownAfter(command).isEmpty())
            continue;
        auto* page = dynamic_cast<TTablePage*>(main()->CurrentForm);
        if (!page || seen.contains(page) || !page->Grid || !page->tbEdit || !page->PageDataSet())
            continue;
        seen.insert(page);
        const QString name = page->objectName() + u' ' + command;
        // The soil varieties of a unit: the first unit chosen, as its user does.
        if (auto* units = dynamic_cast<TfrmZorPochvy*>(page); units && units->cbZors->count() > 0)
            units->ChooseUnit(units->cbZors->itemData(0).toInt());
        DataSet& d = *page->PageDataSet();
        if (!d.canWalkPartially() || d.recordCount() < 3) {
            passedOver << name
                    + (d.canWalkPartially() ? QStringLiteral(" (fewer than 3 rows)")
                                            : QStringLiteral(" (read whole, not by key)"));
            continue;
        }
        // The key's table and column, and a text column of that table the grid edits.
        QString table = d.tableName(), keyColumn = QStringLiteral("rowid");
        if (table.isEmpty()) {
            const Field* key = d.findField(d.keyField());
            table = key ? key->originTable() : QString();
            keyColumn = key ? key->originColumn() : QString();
        }
        TPexDBGrid& grid = *page->Grid;
        // A column of that table the grid edits as typed text: no key, no
        // reference to another table; a text column first.
        QStringList references{keyColumn};
        SqlStatement foreign(module().handle(),
                             QStringLiteral("SELECT \"from\" FROM pragma_foreign_key_list(?1) UNION "
                                            "SELECT r.\"to\" FROM sqlite_master m, pragma_foreign_key_list(m.name) r "
                                            "WHERE m.type = 'table' AND r.\"table\" = ?1 COLLATE NOCASE"));
        foreign.bind(1, table);
        while (foreign.step())
            references << foreign.value(0).toString();
        int column = -1;
        for (const bool text : {true, false})
            for (int c = grid.GetFixedCols(); c < grid.GetColCount() && column < 0 && !table.isEmpty(); ++c) {
                const TPexDataColumn& col = grid.GetColumn(c);
                const Field* f = col.Field.GetField();
                const FieldType type = f ? f->dataType() : FieldType::Unknown;
                if (f && f->fieldKind() == FieldKind::Data && !col.Field.ReadOnly && !f->readOnly()
                    && grid.IsColumnVisible(c) && grid.GetEditStyle(col) == 0 && f->editFormat().isEmpty()
                    && f->originTable().compare(table, Qt::CaseInsensitive) == 0 && !f->originColumn().isEmpty()
                    && !references.contains(f->originColumn(), Qt::CaseInsensitive)
                    && (text ? type == FieldType::Text : type == FieldType::Integer || type == FieldType::Float))
                    column = c;
            }
        if (column < 0) {
            passedOver << name + QStringLiteral(" (no column of ") + table + QStringLiteral(" to type into)");
            continue;
        }
        const bool textColumnTyped = grid.GetColumn(column).Field.GetField()->dataType() == FieldType::Text;
        SCOPED_TRACE(name.toStdString());
        covered << page->objectName();
        const QString textColumn = grid.GetColumn(column).Field.GetField()->originColumn();
        page->SetEditMode(true);
        ASSERT_TRUE(page->tbEdit->isChecked());
        d.setRecNo(1);
        const qint64 first = d.currentKey();
        d.setRecNo(3);
        const qint64 third = d.currentKey();
        d.setRecNo(2);
        const qint64 edited = d.currentKey();

        const QModelIndex cell = grid.model()->index(1, column);
        grid.setCurrentIndex(cell); // the editor shown at the current cell
        if (!grid.Editor)
            grid.edit(cell);
        const QPointer<TPexInplaceEdit> editor = grid.Editor.data();
        ASSERT_TRUE(editor);
        // A text the column's checks take: its own with another last digit.
        const QString own = editor->text();
        const QString text = !own.isEmpty() && own.back().isDigit()
            ? own.chopped(1) + (own.back() == u'9' ? u'8' : u'9')
            : own + QStringLiteral("7");
        editor->selectAll();
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(editor, &press);
        }
        const QString typed = editor->text();
        ASSERT_EQ(d.state(), DataSetState::Edit);
        ASSERT_NE(typed, own);

        const QString where = QStringLiteral(" WHERE %1 = %2").arg(QuoteIdent(keyColumn));
        const int rowsBefore = d.recordCount();
        byOtherProgram(QStringLiteral("UPDATE %1 SET %2 = %3")
                           .arg(QuoteIdent(table), QuoteIdent(textColumn),
                                textColumnTyped ? QStringLiteral("'чужой'") : QStringLiteral("4242"))
                       + where.arg(first));
        bool deleted = true;
        try {
            byOtherProgram(QStringLiteral("DELETE FROM %1").arg(QuoteIdent(table)) + where.arg(third));
        } catch (const DatabaseError&) {
            deleted = false; // rows refer to it: the change alone is followed
        }
        QStringList columns;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000 && shownRows(d, columns) != storedRows(d, columns).rows) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        const Rows stored = storedRows(d, columns);
        EXPECT_EQ(shownRows(d, columns).join(u'\n').toStdString(), stored.rows.join(u'\n').toStdString());
        EXPECT_EQ(d.recordCount(), deleted ? rowsBefore - 1 : rowsBefore);
        EXPECT_EQ(d.state(), DataSetState::Edit);
        EXPECT_EQ(d.currentKey(), edited);
        EXPECT_EQ(grid.currentIndex().row(), d.recNo() - 1);
        ASSERT_TRUE(editor);
        EXPECT_EQ(grid.Editor.data(), editor.data());
        EXPECT_EQ(editor->text(), typed);

        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        page->PostPendingEdit();
        EXPECT_EQ(d.state(), DataSetState::Browse);
        const QVariant storedNow
            = value(QStringLiteral("SELECT %1 FROM %2").arg(QuoteIdent(textColumn), QuoteIdent(table)) + where.arg(edited));
        if (textColumnTyped)
            EXPECT_EQ(storedNow.toString(), typed);
        else
            EXPECT_DOUBLE_EQ(storedNow.toDouble(), QString(typed).remove(u' ').remove(QChar(0xA0)).replace(u',', u'.').toDouble());
        page->SetEditMode(false);
    }
    std::cout << "followed around an edit: " << covered.join(u' ').toStdString()
              << "\npassed over: " << passedOver.join(u"; ").toStdString() << '\n';
    // Every table page with an edit mode, but those passed over for their
    // reason: the kind-1 and kind-6 lists edit no column of their own table
    // as typed text (their values are the register's or computed); the soil
    // varieties of a unit are read whole, so the whole list is read again
    // once the edit ends.
    EXPECT_EQ(passedOver, (QStringList{"frmType1 aType1 (no column of Type1 to type into)",
                                       "frmZorPochvy aZorPochvy (read whole, not by key)",
                                       "frmType6 aType6 (no column of Type6 to type into)"}));
    EXPECT_EQ(covered.size() + passedOver.size(), seen.size());
    // The pages walked are every registered table page with an edit mode.
    QStringList editable, walked;
    for (const QString& pageName : main()->PageNames())
        if (auto* page = dynamic_cast<TTablePage*>(main()->Page(pageName)); page && page->tbEdit)
            editable << page->objectName();
    for (const TTablePage* page : seen)
        walked << page->objectName();
    editable.sort();
    walked.sort();
    EXPECT_EQ(walked, editable);
}

// Two copies of the program on one project, driven as a user drives them:
// the other copy deletes a factor while this one shows the factor list — the
// list keeps its 18 parcels without the factor's column and no box comes up;
// the sqlite3 shell deletes 3 of a grouping's 18 parcels — the grouping's
// chart shows 15; the shell deletes a kind-2 parcel and changes another's
// specific cost — the statistics by kind and the cost dictionary's export
// show what is stored.
TEST_F(PagesFollow, TwoCopiesOnOneProjectShowEachOthersChanges)
{
    startJoined();
    answers = {}; // every question: yes
    path = projectWithFactor(QStringLiteral("two.nuva"), 18, 50, QStringLiteral("Dist"),
                             {QStringLiteral("UPDATE Type3 SET FF50 = ParcelID"),
                              QStringLiteral("INSERT INTO Groups3 (ID, ParentID, \"Name\") VALUES (1, NULL, 'G1')")});
    open(path);
    const auto waitFor = [](const std::function<bool()>& seen) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000 && !seen()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
    };

    // The factor list on show; the other copy deletes the factor of a column.
    ASSERT_FALSE(shownAfter(QStringLiteral("aFactorsData")).isEmpty());
    auto* list = dynamic_cast<TTablePage*>(main()->CurrentForm);
    ASSERT_TRUE(list && list->Grid);
    const auto shownColumns = [&] {
        QStringList columns;
        for (int c = 0; c < list->Grid->GetColCount(); ++c)
            columns << list->Grid->GetColumn(c).Field.FieldName;
        return columns;
    };
    ASSERT_TRUE(shownColumns().contains(QLatin1String("FF50")));
    EXPECT_EQ(list->RecordCount(), 18);
    messages.clear();
    byOtherCopy({QStringLiteral("delete-factor"), QStringLiteral("50")});
    waitFor([&] { return !shownColumns().contains(QLatin1String("FF50")); });
    EXPECT_FALSE(shownColumns().contains(QLatin1String("FF50")));
    EXPECT_FALSE(list->PageDataSet()->findField(QStringLiteral("FF50")));
    EXPECT_EQ(list->RecordCount(), 18);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();

    // The chart of G1; the shell deletes 3 of its parcels.
    ASSERT_FALSE(shownAfter(QStringLiteral("aGroups")).isEmpty());
    auto* groups = dynamic_cast<TfrmGroups*>(main()->CurrentForm);
    ASSERT_TRUE(groups);
    groups->cbGroups->setCurrentIndex(groups->cbGroups->findData(1));
    groups->cbGroupsSelect();
    const auto charted = [&] { return groups->GroupBarsShown.size() == 1 ? groups->GroupBarsShown[0].count : -1; };
    EXPECT_EQ(charted(), 18);
    byOtherProgram(QStringLiteral("DELETE FROM Parcels WHERE ID IN (SELECT ParcelID FROM Type3 ORDER BY ParcelID LIMIT 3)"));
    waitFor([&] { return charted() == 15; });
    EXPECT_EQ(charted(), 15);

    // The statistics by segment (the cost dictionary's) and by kind; the shell
    // deletes a kind-2 parcel and sets another's cost (500 a unit of area).
    auto* segments = dynamic_cast<TfrmStatInfo*>(main()->Page(QStringLiteral("frmStatInfo")));
    auto* kinds = dynamic_cast<TfrmStatInfo2*>(main()->Page(QStringLiteral("frmStatInfo2")));
    ASSERT_TRUE(segments && kinds);
    main()->ShowDockedForm(segments);
    segments->tbSSInfoCheckClick();
    main()->ShowDockedForm(kinds);
    kinds->tbSSInfoClick();
    const auto kindTwo = [&] {
        const DistrictStats& region = kinds->Table.rows.at(0);
        return std::make_pair(region.count.at(1), region.maximum.at(1));
    };
    EXPECT_EQ(kindTwo().first, 18);
    const QList<TfrmExportXML*> dialogs = main()->findChildren<TfrmExportXML*>();
    ASSERT_FALSE(dialogs.isEmpty());
    ASSERT_TRUE(dialogs.front()->DictionaryRows);
    const std::string exportedBefore = dictionaryText(dialogs.front()->DictionaryRows());
    byOtherProgram(QStringLiteral("DELETE FROM Parcels WHERE ID = (SELECT max(ParcelID) FROM Type2); "
                                  "UPDATE Parcels SET SCCost = 500, Cost = 50000 WHERE ID = (SELECT min(ParcelID) FROM Type2)"));
    waitFor([&] { return kindTwo().first == 17; });
    EXPECT_EQ(kindTwo(), std::make_pair(17.0, 500.0));
    const std::string exported = dictionaryText(dialogs.front()->DictionaryRows());
    EXPECT_NE(exported, exportedBefore);
    EXPECT_EQ(exported, dictionaryText(DictionaryStatsFrom(ComputeDistrictStatistics(
                            module().database(), segments->Nodes(), StatisticsGrouping::Segment, true))));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}
