// Every view the program registers (its pages, their charts and figures, the
// settings the main window shows numbers by) follows another program's
// change of the file: a factor added, a factor deleted, a setting changed,
// rows deleted, a grouping's subgroups, ranges and parcels changed. Within the
// program's look the view on show, and every other view once it is shown,
// holds what a fresh read of the file gives, and no message box comes up.
// The views are the pages the program registers; a page that follows nothing
// (has no follow of its own) fails the test, as does one whose kind no check
// below knows.
#include "ProgramPagesFixture.h"
#include "SqliteProbe.h"

#include "grid/ViewFollow.h"
#include "market_model/FactorColumnsPage.h"
#include "market_model/factors/FactorChange.h"
#include "market_model/groups/GroupTreeView.h"
#include "market_model/model/ReferenceParcelPage.h"
#include "parcels/statistics/StatisticsPages.h"
#include "parcels/statistics/SubgroupStatistics.h"
#include "soil_valuation/values/SoilMatrixPage.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/TableWrites.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/data/DataModulePart.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "xml_exchange/export/formExportXML.h"
#include "xml_exchange/export/RegisterExport.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QStringListModel>
#include <QThread>
#include <iostream>
#include <map>

namespace {

QString cell(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("NULL");
    bool number = false;
    const double d = v.toDouble(&number);
    return number && v.typeId() != QMetaType::QString ? QString::number(d, 'g', 15) : v.toString();
}

// The rows of the page's statement as stored and as its dataset holds them,
// in the columns the dataset has as fields.
std::pair<QStringList, QStringList> storedAndShown(DataSet& ds)
{
    SqlStatement st(SqliteHandle(ds.database()), ds.rowsStatement());
    for (const auto& [name, value] : ds.params())
        st.bind(name, value);
    QStringList columns;
    for (int c = 0; c < st.columnCount(); ++c)
        if (const Field* f = ds.findField(st.columnName(c)); f && f->fieldKind() == FieldKind::Data)
            columns << st.columnName(c);
    QStringList stored, shown;
    while (st.step()) {
        QStringList cells;
        for (int c = 0; c < st.columnCount(); ++c)
            if (columns.contains(st.columnName(c)))
                cells << cell(st.value(c));
        stored << cells.join(u'|');
    }
    const int at = ds.recNo();
    for (int i = 1; i <= ds.recordCount(); ++i) {
        ds.setRecNo(i);
        QStringList cells;
        for (const QString& c : columns)
            cells << cell(ds.fieldByName(c)->value());
        shown << cells.join(u'|');
    }
    if (at > 0)
        ds.setRecNo(at);
    return {stored, shown};
}

// What the model page shows of its group: the factors and their figures, the
// candidate parcels, why no figures, and each model's figures and coefficients.
QStringList modelFigures(const GroupModelling& m, const QStringList& candidates)
{
    const auto number = [](double v) { return QString::number(v, 'g', 10); };
    QStringList out{QStringLiteral("candidates: ") + candidates.join(u' '), QStringLiteral("no figures: ") + m.NoFigures};
    for (const FACTOR& f : m.Factors)
        out << QStringLiteral("factor %1 %2 %3 %4 %5").arg(f.Name, number(f.Correlation), number(f.Significance),
                                                            number(f.TrainingMin), number(f.TrainingMax));
    if (m.HasFigures())
        for (int kind = 0; kind < 3; ++kind) {
            QString line = QStringLiteral("model %1 %2 %3").arg(m.Models[size_t(kind)].Name,
                                                                number(m.Models[size_t(kind)].TrainingDetermination),
                                                                number(m.Models[size_t(kind)].Failed));
            for (const KOEF_MODEL_DATA& c : m.Coefs(kind + 1))
                line += u' ' + number(c.Coef);
            out << line;
        }
    return out;
}

// The counts and averages of a statistics table, a row a line: the node's,
// then each group's.
QStringList figures(const StatisticsTable& table)
{
    QStringList rows;
    for (const DistrictStats& r : table.rows) {
        QString row = QStringLiteral("%1 %2 %3").arg(r.code).arg(r.nodeCount).arg(r.nodeAverage, 0, 'g', 12);
        for (size_t k = 0; k < r.count.size() && k < r.average.size(); ++k)
            row += QStringLiteral(" | %1 %2").arg(r.count[k]).arg(r.average[k], 0, 'g', 12);
        rows << row;
    }
    return rows;
}

class ViewsFollow : public ProgramPages {
protected:
    Tdm& module() const { return *static_cast<DataModuleBackend*>(backend())->Module(); }
    QString path;

    void byOtherProgram(const QStringList& sql)
    {
        QStringList args{"--busy=20000", "PRAGMA foreign_keys = ON"};
        args << sql;
        const ProbeRun r = RunSqliteProbe(path, args);
        ASSERT_EQ(r.status, 0) << r.output.toStdString();
    }

    // The program's idle look comes within a second or two; 20 s catch one
    // that never comes.
    void waitForTheLook(const std::function<bool()>& seen)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000 && !seen()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        QCoreApplication::processEvents();
    }

    static bool stale(QObject* view)
    {
        const QList<ViewFollow*> follows = view->findChildren<ViewFollow*>();
        return std::any_of(follows.begin(), follows.end(), [](const ViewFollow* f) { return f->Stale() || f->ColumnsStale(); });
    }

    // A view shown with what its user chooses on it to see rows: the model
    // page its small group, a page of the soil values the first land-use unit.
    void showView(DockedPage* page)
    {
        main()->ShowDockedForm(page);
        QCoreApplication::processEvents();
        if (auto* model = dynamic_cast<TfrmParcels3St*>(page))
            showSmallGroup(*model); // shown, the page is at the grouping's root
        if (auto* soil = dynamic_cast<TfrmSoilMatrix*>(page); soil && soil->SelectedZorId() == 0) {
            soil->cbZors->setCurrentIndex(0);
            soil->cbZorsSelect();
            QCoreApplication::processEvents();
        }
    }

    // The model page shows the small group of the grouping.
    static void showSmallGroup(TfrmParcels3St& page)
    {
        page.cbGroups->setCurrentIndex(page.cbGroups->findData(1));
        page.cbGroupsSelect();
        EXPECT_TRUE(page.tv->SelectGroupNode(2));
        QCoreApplication::processEvents();
        EXPECT_EQ(page.CurrentGroupID, 2);
    }

    // The number formats the pages show specific values and costs by are
    // those a fresh read of the settings makes; the number of fields checked.
    int expectStoredFormats(const std::vector<std::pair<QString, DockedPage*>>& views)
    {
        const CostDisplayFormats formats = MakeCostDisplayFormats(module().database(), false);
        int checked = 0;
        for (const auto& [name, page] : views) {
            auto* list = dynamic_cast<TTablePage*>(page);
            DataSet* ds = list ? list->PageDataSet() : nullptr;
            for (int i = 0; ds && ds->isActive() && i < ds->fieldCount(); ++i) {
                const Field* f = ds->field(i);
                for (const auto& part : module().parts()) {
                    const DataModulePart::CostDecimals decimals = part->costDecimals(*ds, f->fieldName());
                    if (decimals == DataModulePart::CostDecimals::None)
                        continue;
                    EXPECT_EQ(f->displayFormat().toStdString(),
                              (decimals == DataModulePart::CostDecimals::SpecificValue ? formats.specificValue
                                                                                       : formats.cost)
                                  .toStdString())
                        << name.toStdString() << ' ' << f->fieldName().toStdString();
                    ++checked;
                    break;
                }
            }
        }
        return checked;
    }

    // What a check saw of a view: whether a check knows its kind, and the
    // rows it compared (as shown).
    struct Seen {
        bool known = false;
        QStringList rows;
    };

    // The view shows what is stored.
    Seen showsStored(DockedPage* page, const QString& name)
    {
        Seen seen{true, {}};
        QWidget* view = page->PageWidget();
        EXPECT_FALSE(stale(view)) << name.toStdString();
        if (auto* subgroups = dynamic_cast<TfrmStatInfo3*>(page)) {
            // The grouping chosen, its subgroups and their figures as stored.
            if (subgroups->cbGroups->currentIndex() >= 0) {
                const qint64 grouping = subgroups->cbGroups->currentData().toLongLong();
                EXPECT_EQ(subgroups->cbGroups->currentText().toStdString(),
                          QueryValue(module().handle(), QStringLiteral("SELECT Name FROM Groups3 WHERE ID = %1").arg(grouping))
                              .toString()
                              .toStdString());
                const std::vector<SubgroupLeaf> leaves = CollectSubgroups(module().handle(), grouping);
                QStringList stored, shown;
                for (const SubgroupLeaf& leaf : leaves)
                    stored << leaf.name;
                for (const SubgroupLeaf& leaf : subgroups->Subgroups)
                    shown << leaf.name;
                EXPECT_EQ(shown.join(u'|').toStdString(), stored.join(u'|').toStdString()) << name.toStdString();
                seen.rows << shown << figures(subgroups->Table);
                const auto* source = module().findPart<SubgroupRangeSource>();
                EXPECT_TRUE(source);
                if (source) {
                    EXPECT_EQ(figures(subgroups->Table).join(u'\n').toStdString(),
                              figures(ComputeSubgroupStatistics(module().database(), subgroups->Nodes(), leaves, *source))
                                  .join(u'\n')
                                  .toStdString())
                        << name.toStdString();
                }
            }
            return seen;
        }
        if (auto* statistics = dynamic_cast<TStatisticsPage*>(page)) {
            if (!statistics->Table.IsEmpty()) {
                const StatisticsGrouping grouping = name == QLatin1String("frmStatInfo2") ? StatisticsGrouping::Kind
                                                                                          : StatisticsGrouping::Segment;
                const StatisticsTable now
                    = ComputeDistrictStatistics(module().database(), statistics->Nodes(), grouping, true);
                EXPECT_EQ(figures(statistics->Table), figures(now)) << name.toStdString();
                seen.rows = figures(statistics->Table);
            }
            return seen;
        }
        if (auto* model = dynamic_cast<TfrmParcels3St*>(page)) {
            // The group on display as a fresh read of what is stored shows it.
            if (const qint64 group = model->CurrentGroupID) {
                GroupModelling fresh;
                sqlite3* h = module().handle();
                fresh.LoadGroupFactors(h, group);
                QStringList candidates;
                if (!fresh.Factors.empty()) {
                    fresh.ScanGroupParcels(h, group);
                    for (const GroupModelling::Candidate& c : fresh.Candidates)
                        candidates << c.cadastralNo;
                }
                fresh.CalculateModels(h, group);
                seen.rows = modelFigures(model->Modelling, model->parcelItems->stringList());
                EXPECT_EQ(seen.rows.join(u'\n').toStdString(), modelFigures(fresh, candidates).join(u'\n').toStdString())
                    << name.toStdString();
            }
            return seen;
        }
        if (auto* list = dynamic_cast<TTablePage*>(page)) {
            DataSet* ds = list->PageDataSet();
            if (ds && ds->isActive()) {
                const auto [stored, shown] = storedAndShown(*ds);
                EXPECT_EQ(shown.join(u'\n').toStdString(), stored.join(u'\n').toStdString()) << name.toStdString();
                seen.rows = shown;
            }
            if (dynamic_cast<TFactorColumnsPage*>(page) && page->HasGrid()) {
                EXPECT_TRUE(ds && ds->isActive()) << name.toStdString() << " lost its rows";
            }
            if (auto* factors = dynamic_cast<TFactorColumnsPage*>(page); factors && ds && ds->isActive()) {
                // The factor columns are the stored ones.
                QStringList fields, columns;
                for (int i = 0; i < ds->fieldCount(); ++i)
                    if (FactorColumnId(ds->field(i)->fieldName()) >= 0)
                        fields << ds->field(i)->fieldName();
                const QString table = name == QLatin1String("frmAnalogs") ? "Analogs" : "Type3";
                SqlStatement st(module().handle(), QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table));
                while (st.step())
                    if (FactorColumnId(st.value(0).toString()) >= 0)
                        columns << st.value(0).toString();
                fields.sort();
                columns.sort();
                EXPECT_EQ(fields, columns) << name.toStdString();
                seen.rows << fields.join(u' ');
            }
            return seen;
        }
        return {};
    }
};

} // namespace

TEST_F(ViewsFollow, EveryRegisteredViewFollowsAnotherProgramsChanges)
{
    startJoined();
    answers = {}; // every question: yes
    // A grouping of the kind-3 parcels by a factor, small and large, and
    // analogs to fit the small group's models on.
    QStringList grouping{
        QStringLiteral("UPDATE Type3 SET FF12 = 40 * ParcelID"),
        QStringLiteral("INSERT INTO Groups3 (ID, ParentID, \"Name\") VALUES (1, NULL, 'Все'), (2, 1, 'Малые'), "
                       "(3, 1, 'Большие')"),
        QStringLiteral("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\", Modeling) "
                       "VALUES (2, 12, 0, 500, 1, 1, 1), (3, 12, 500, 5000, 1, 1, 1), (1, 12, 0, 5000, 0, 0, 0)"),
        QStringLiteral("INSERT INTO Parcels3St (GroupID) VALUES (1), (2), (3)")};
    for (int a = 1; a <= 8; ++a)
        grouping << QStringLiteral("INSERT INTO Analogs (ID, \"Exclude\", \"Name\", SCCost, FF12) VALUES (%1, 0, "
                                   "'Аналог %1', %2, %3)")
                        .arg(a)
                        .arg(10 + 3 * a + (a % 3))
                        .arg(40 * a);
    path = projectWithFactor(QStringLiteral("views.nuva"), 3, 12, QStringLiteral("Площадь"), grouping);
    open(path);

    // The views: every registered page, each with its follow, and the main
    // window's number formats.
    std::vector<std::pair<QString, DockedPage*>> views;
    for (const QString& name : main()->PageNames()) {
        DockedPage* page = main()->Page(name);
        ASSERT_TRUE(page) << name.toStdString();
        EXPECT_FALSE(page->PageWidget()->findChildren<ViewFollow*>().isEmpty())
            << name.toStdString() << " follows no commit";
        views.emplace_back(name, page);
    }
    ASSERT_FALSE(main()->findChildren<ViewFollow*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());

    // Each view shown once; the statistics computed.
    for (const auto& [name, page] : views) {
        showView(page);
        if (auto* s = dynamic_cast<TfrmStatInfo*>(page))
            s->tbSSInfoCheckClick();
        if (auto* s = dynamic_cast<TfrmStatInfo2*>(page))
            s->tbSSInfoClick();
        if (auto* s = dynamic_cast<TfrmStatInfo3*>(page)) {
            s->cbGroups->setCurrentIndex(s->cbGroups->findData(1));
            s->cbGroupsSelect();
            EXPECT_EQ(s->Subgroups.size(), 2u);
        }
    }
    messages.clear();

    const qint64 factor = 9001;
    QStringList addFactor{QStringLiteral("INSERT INTO Factors (ID, \"Name\", \"Numeric\", DataSource, EdIzm, Standart, "
                                         "Modeling) VALUES (%1, 'Удаленность', 1, 'User', 'км', 2, 0)")
                              .arg(factor)};
    addFactor << AddFactorColumnsSql(factor, true);
    QStringList dropFactor = DropFactorColumnsSql(factor, true);
    dropFactor << QStringLiteral("DELETE FROM Factors WHERE ID = %1").arg(factor);
    const struct {
        const char* change;
        QStringList sql;
        const char* onShow = nullptr; // the view on show while it is made (else each in turn)
    } changes[] = {
        {"a factor added", addFactor},
        {"a factor deleted", dropFactor},
        {"the decimals changed",
         {"UPDATE ProjectData2 SET VarValue = CASE VarValue WHEN '2' THEN '3' ELSE '2' END "
          "WHERE VarName IN ('LenSCCost', 'LenCost')"}},
        {"rows deleted", {"DELETE FROM Parcels WHERE ID IN (SELECT max(ID) FROM Parcels GROUP BY CalcNo)"}},
        {"a subgroup added and a range changed",
         {"INSERT INTO Groups3 (ID, ParentID, \"Name\") VALUES (4, 1, 'Средние')",
          "INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\", Modeling) "
          "VALUES (4, 12, 300, 500, 1, 1, 1)",
          "UPDATE GroupFactors SET MaxValue = 300 WHERE GroupID = 2 AND FactorID = 12"},
         "frmStatInfo3"},
        {"parcels moved to another subgroup", {"UPDATE Type3 SET FF12 = 4000 WHERE ParcelID = (SELECT min(ParcelID) FROM Type3)"},
         "frmStatInfo3"},
        {"the grouping renamed", {"UPDATE Groups3 SET \"Name\" = 'Все участки' WHERE ID = 1"}, "frmStatInfo3"},
        {"a subgroup deleted", {"DELETE FROM Groups3 WHERE ID = 4"}, "frmStatInfo3"},
        {"the small group's range changed", {"UPDATE GroupFactors SET MinValue = 100 WHERE GroupID = 2 AND FactorID = 12"},
         "frmParcels3St"},
        {"analogs' values changed", {"UPDATE Analogs SET SCCost = 99 WHERE ID IN (3, 4)"}, "frmParcels3St"},
        {"a parcel moved into the small group",
         {"UPDATE Type3 SET FF12 = 250 WHERE ParcelID = (SELECT max(ParcelID) FROM Type3)"}, "frmParcels3St"},
        {"the soil valuation's lists changed",
         {"UPDATE Zors SET \"Name\" = \"Name\" || ' (2)'", "UPDATE RegPochvy SET Description = Description || ' (2)'",
          "UPDATE VegetableCosts SET CenaV = CenaV + 1", "UPDATE AgroZones SET VP1 = VP1 + 1",
          "UPDATE Zatraty SET \"Name\" = \"Name\" || ' (2)'",
          "DELETE FROM ZorPochvy WHERE rowid = (SELECT max(rowid) FROM ZorPochvy)"}},
    };
    // What each view showed before the change, and the changes that changed it.
    std::map<QString, QStringList> before, changedBy;
    for (const auto& [name, page] : views) {
        showView(page);
        before[name] = showsStored(page, name).rows;
    }
    size_t onShow = 0;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        const auto named = std::find_if(views.begin(), views.end(),
                                        [&](const auto& v) { return c.onShow && v.first == QLatin1String(c.onShow); });
        ASSERT_TRUE(!c.onShow || named != views.end()) << c.onShow;
        const auto& [shownName, shown] = c.onShow ? *named : views[onShow++ % views.size()];
        showView(shown);
        bool looked = false;
        const QMetaObject::Connection news = QObject::connect(&TableWrites::instance(), &TableWrites::written,
                                                              [&](const TableWriteNews& n) { looked = looked || n.everyTable; });
        byOtherProgram(c.sql);
        waitForTheLook([&] { return looked; });
        QObject::disconnect(news);
        EXPECT_TRUE(looked);
        EXPECT_FALSE(stale(shown->PageWidget()));
        // The view on show first, as the look left it.
        EXPECT_FALSE(showsStored(shown, shownName).rows.isEmpty()) << shownName.toStdString() << " holds no rows";
        for (const auto& [name, page] : views) {
            showView(page);
            const Seen seen = showsStored(page, name);
            EXPECT_TRUE(seen.known) << name.toStdString() << ": no check knows this kind of view";
            EXPECT_FALSE(seen.rows.isEmpty()) << name.toStdString() << " holds no rows";
            if (seen.rows != before[name])
                changedBy[name] << QString::fromUtf8(c.change);
            before[name] = seen.rows;
        }
        // The number formats the main window gave the pages are the stored settings'.
        EXPECT_FALSE(stale(main()->findChildren<ViewFollow*>(QString(), Qt::FindDirectChildrenOnly).front()->parent()));
        EXPECT_GT(expectStoredFormats(views), 0);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
        messages.clear();
    }
    // Every view showed the change of something it shows.
    for (const auto& [name, page] : views) {
        std::cout << name.toStdString() << " changed by: " << changedBy[name].join(u"; ").toStdString() << '\n';
        EXPECT_FALSE(changedBy[name].isEmpty()) << name.toStdString() << ": no change changed what it shows";
    }
}

// The cost dictionary exported after another program's write holds the
// figures stored, not those computed before it.
TEST_F(ViewsFollow, TheCostDictionaryAfterAnotherProgramsWriteHoldsTheStoredFigures)
{
    startJoined();
    answers = {};
    path = project(QStringLiteral("dictionary.nuva"), 3);
    {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("costs"));
        ExecSql(SqliteHandle(db), QStringLiteral("UPDATE Parcels SET Cost = 1000 + 10 * ID, SCCost = 10 + ID"));
    }
    CloseConnection(QStringLiteral("costs"));
    open(path);
    auto* segments = dynamic_cast<TfrmStatInfo*>(main()->Page(QStringLiteral("frmStatInfo")));
    ASSERT_TRUE(segments);
    main()->ShowDockedForm(segments);
    segments->tbSSInfoCheckClick();
    const QList<TfrmExportXML*> dialogs = main()->findChildren<TfrmExportXML*>();
    ASSERT_FALSE(dialogs.isEmpty());
    TfrmExportXML* dialog = dialogs.front();
    ASSERT_TRUE(dialog->DictionaryRows);
    const std::string before = dictionaryText(dialog->DictionaryRows());

    // Another program changes the figures while the page is hidden.
    main()->ShowDockedForm(main()->Page(QStringLiteral("frmParcels")));
    QCoreApplication::processEvents();
    byOtherProgram({"UPDATE Parcels SET Cost = 50000, SCCost = 500 WHERE SegmentID = 1"});
    const std::string exported = dictionaryText(dialog->DictionaryRows());
    const StatisticsTable stored
        = ComputeDistrictStatistics(module().database(), segments->Nodes(), StatisticsGrouping::Segment, true);
    EXPECT_EQ(exported, dictionaryText(DictionaryStatsFrom(stored)));
    EXPECT_NE(exported, before);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}
