// Every job and core command that changes the project, called directly (no
// window, no button's enabling): the user "user", and the administrator on
// a project opened for reading, are refused with the reason and the project
// stays byte for byte as it was. The administrator on a writable project
// changes it, so each row shows a command that writes. A new command is one
// row of the table.
#include "MarketFixture.h"

#include "excel_import/ImportWorker.h"
#include "market_model/Kind3Valuation.h"
#include "market_model/analogs/AnalogRules.h"
#include "market_model/factors/FactorChange.h"
#include "market_model/groups/Groupings.h"
#include "parcels/CadastrToKLADR.h"
#include "parcels/ParcelList.h"
#include "parcels/kind1/Kind1Valuation.h"
#include "parcels/kinds/Kind5Valuation.h"
#include "parcels/oks/OksImport.h"
#include "parcels/statistics/DistrictCorrection.h"
#include "platform/Feedback.h"
#include "shell/app/ProjectProperties.h"
#include "shell/data/Confirmations.h"
#include "soil_valuation/driver/SoilValues.h"
#include "soil_valuation/refdata/ReferenceData.h"
#include "xml_exchange/ParcelListLoad.h"
#include "xml_exchange/export/FundExport.h"
#include "xml_exchange/export/RegisterExportFormat.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// The rows that the commands below need beyond the market project: a priced group 2 for the kind-3
// run, parcels 20 and 21 for the kind-5 valuation and the deletion of shown parcels, and parcel 22
// for the objects' load. A row removed here can leave a command with nothing to write, and its
// check in the last block of the test then fails.
void AddWalkProject(sqlite3* h)
{
    // Comes first because the UPDATE after it changes a Parcels3St row this function does not
    // insert; on an empty table it would match nothing and raise no error.
    AddMarketProject(h);
    // "Малые" valued by its reference parcel.
    ExecSql(h, "UPDATE Parcels3St SET AspCode = 0, MarketCost = 5000, Area = 10 WHERE GroupID = 2");
    // Two kind-5 parcels with their bordering lists; a parcel with an object.
    ExecSql(h, "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, InnerCadastralNos) VALUES "
               "(20, '01:01:0000002:20', '01:01:0000002:20', '0100000000000', 5, 100, NULL), "
               "(21, '01:01:0000002:21', '01:01:0000002:21', '0100000000000', 5, 100, NULL), "
               "(22, '01:01:0000002:22', '01:01:0000002:22', '0100000000000', 2, 100, '11:22:333333:44')");
    // Both lists are split by ';' and have the same number of entries: two and two for parcel 20,
    // one and one for parcel 21. The kind-5 command's query joins these rows to Parcels by
    // ParcelID, so each needs its parcel above.
    ExecSql(h, "INSERT INTO Type5 (ParcelID, BorderPerimetrs, BorderSCCosts) VALUES (20, '40;60', '10;20'), "
               "(21, '100', '7')");
    ExecSql(h, "INSERT INTO Type2 (ParcelID) VALUES (22)");
}

// A fresh project for one run of one command. The test makes a new one for each check, so what one
// command wrote cannot reach the fingerprint of the next. The member p is declared first and so
// exists before the constructor body uses its folder and handle.
struct Walk {
    ProjectFixture p{AddWalkProject};
    QString objects; // the objects' file of the load
    qint64 splitGrouping = 0; // a grouping split by factor 12, not yet built

    // Prepares everything through plain handles while the project is still open as the fixture
    // opened it; the test takes away the right or reopens for reading only afterwards, and takes
    // its fingerprint after this setup.
    Walk()
    {
        objects = p.dir.filePath("objects.oks");
        sqlite3* o = nullptr;
        sqlite3_open(QFile::encodeName(objects).constData(), &o);
        ExecSql(o, "CREATE TABLE Buildings (ID INTEGER, CadastralNo TEXT, BuildingName TEXT, Assignation TEXT, "
                   "Area REAL)");
        // The same number as parcel 22's InnerCadastralNos, '11:22:333333:44', but with leading
        // zeros in the last two parts, so the two texts differ.
        ExecSql(o, "INSERT INTO Buildings VALUES (1, '11:22:0333333:0044', 'Дом', 'Жилое', 80)");
        // Closed before any command runs: the load is given only the path and opens the file for
        // itself.
        sqlite3_close(o);
        splitGrouping = AddGrouping(p.h(), "Новая");
        // Only the ranges are written here, the groups are left unbuilt, so that "the building of
        // groups" still has something to change.
        WriteSplittingRanges(p.h(), splitGrouping, 12, SplitWay::Count, 2);
    }
    // What the command told its caller: the result's error or the exception's text.
    template <class F> static QString said(F&& command)
    {
        // Most commands wrapped here return nothing, so their lambdas end with an empty string:
        // empty means the command was let through. Only DatabaseError counts as a refusal; an
        // exception of another type passes on and fails the test.
        try {
            return command();
        } catch (const DatabaseError& e) {
            return e.text;
        }
    }
    // Runs a job to its end and gives its error text, empty on success. The job is owned by this
    // call, so each run needs a newly made one.
    QString job(std::unique_ptr<Job> job)
    {
        const JobResult r = RunJobAndWait(std::move(job));
        // Events the job left queued for this thread are handled now, while the Walk and its
        // project still exist and before the test takes its second fingerprint.
        QCoreApplication::processEvents();
        return r.error;
    }
};

// The addition passes id 0, the change and the deletion the existing factor 13. The other fields
// are the same in all three, so the change differs from the deletion's record only by its name.
FactorRecord factor(qint64 id, const char* name)
{
    FactorRecord f;
    f.id = id;
    f.name = QString::fromUtf8(name);
    f.edIzm = QStringLiteral("км");
    f.standart = 1;
    f.modeling = true;
    return f;
}

// One row of the table. The same run is called on up to three different projects, so it must take
// everything from the Walk it is given and keep nothing between calls.
struct Command {
    const char* name;
    std::function<QString(Walk&)> run; // the command's refusal or error text
};

// Built once, at the first call. Refusals arrive in different ways (a job's error, an exception, a
// field of the result, a returned string), and each row turns its own into the one text the test
// compares.
const std::vector<Command>& Commands()
{
    using Kind = FactorChangeRequest::Kind;
    static const std::vector<Command> commands = {
        {"the factor's addition",
         [](Walk& w) {
             return w.job(std::make_unique<FactorChangeJob>(w.p.session(),
                                                            FactorChangeRequest{Kind::Add, factor(0, "Уклон"), {}}));
         }},
        {"the factor's change",
         [](Walk& w) {
             return w.job(std::make_unique<FactorChangeJob>(
                 w.p.session(), FactorChangeRequest{Kind::Change, factor(13, "Дальность"), {}}));
         }},
        {"the factor's deletion",
         [](Walk& w) {
             return w.job(std::make_unique<FactorChangeJob>(
                 w.p.session(), FactorChangeRequest{Kind::Delete, factor(13, "Удалённость"), {}}));
         }},
        {"the building of groups",
         [](Walk& w) {
             return Walk::said([&] {
                 BuildGroups(w.p.session(), w.p.h(), w.splitGrouping, true);
                 return QString();
             });
         }},
        {"a grouping's change",
         [](Walk& w) {
             return Walk::said([&] {
                 // AddGrouping gets only the handle and knows nothing of the session, so the
                 // user's refusal has to come from the function that is handed this change.
                 StoreWithDependentReset(*w.p.module, [&](sqlite3* db) { AddGrouping(db, "Ещё одна"); });
                 return QString();
             });
         }},
        {"the kind-3 valuation",
         [](Walk& w) { return w.job(std::make_unique<Kind3ValuationJob>(*w.p.module, 1)); }},
        {"the kind-5 valuation",
         [](Walk& w) {
             return w.job(std::make_unique<Kind5ValuationJob>(
                 w.p.session(),
                 "SELECT Parcels.ID AS ParcelID, CadastralNo2, BorderPerimetrs, BorderSCCosts "
                 "FROM Type5 JOIN Parcels ON Parcels.ID = Type5.ParcelID",
                 std::map<QString, QVariant>{}));
         }},
        {"the objects' load", [](Walk& w) { return w.job(std::make_unique<OksImportJob>(w.p.session(), w.objects)); }},
        {"the deletion of the shown parcels",
         [](Walk& w) {
             return Walk::said([&] {
                 // The query picks the kind-5 parcels, 20 and 21 among them, so the permitted run
                 // has rows to delete.
                 DeleteShownParcels(*w.p.module, "SELECT ID FROM Parcels WHERE CalcNo = 5", "tbDeleteAll");
                 return QString();
             });
         }},
        {"the deletion of the shown analogs",
         [](Walk& w) {
             return Walk::said([&] {
                 DeleteShownAnalogs(w.p.session(), w.p.h(), "SELECT ID FROM Analogs", {});
                 return QString();
             });
         }},
        {"the exclusion of an analog",
         [](Walk& w) {
             return Walk::said([&] {
                 ToggleAnalogExclusion(w.p.session(), w.p.h(), 1);
                 return QString();
             });
         }},
        {"the districts from the cadastral numbers",
         [](Walk& w) {
             return Walk::said([&] {
                 FillCadastrDistricts(*w.p.module);
                 return QString();
             });
         }},
        {"the kind-1 valuation",
         [](Walk& w) { return ValueKind1Units(w.p.session(), w.p.h(), {{1, "Единица"}}, nullptr).error; }},
        {"the district correction",
         [](Walk& w) {
             return Walk::said([&] {
                 RunDistrictCorrection(w.p.module->database(), w.p.session(), {{"Регион", "0100000000000"}});
                 return QString();
             });
         }},
        {"the soil values",
         [](Walk& w) {
             soilvalue::SoilValuePlan plan;
             return soilvalue::PrepareSoilValueRun(w.p.module->database(), w.p.session(), soilvalue::RunScope::Region, {},
                                                   6, 10, &plan);
         }},
        {"the removal of duplicate soils", [](Walk& w) { return RemoveDuplicateSoils(*w.p.module).message; }},
        {"the workbook import",
         [](Walk& w) {
             ImportRequest request;
             request.kind = 1;
             // No such file is made, so the refusal over rights must come before any complaint
             // about the workbook. For the same reason this command is not among kWriters.
             request.workbookPath = w.p.dir.filePath("none.xlsx");
             Feedback feedback;
             return RunImport(w.p.path, w.p.session(), request, feedback).refusal;
         }},
        {"the parcel list load",
         [](Walk& w) {
             ParcelListLoadInput input;
             input.projectPath = w.p.path;
             input.filePath = w.p.dir.filePath("none.xml");
             // Copied when the command runs, not when the table is built: the test clears the flag
             // just before. The input carries no session, so the read-only state has to be found
             // out from the project's path.
             input.isAdmin = w.p.session().isAdmin;
             Feedback feedback;
             return LoadParcelList(input, feedback).error;
         }},
        {"the register export's settings",
         [](Walk& w) {
             return Walk::said([&] {
                 RegisterRequisites r;
                 r.documentDate = QDate(2026, 1, 1);
                 r.senderName = QStringLiteral("ГБУ");
                 r.recipientKod = QStringLiteral("987654321012");
                 WriteRegisterRequisites(w.p.module->database(), w.p.session(), r, true);
                 return QString();
             });
         }},
        {"the realty entry's valuation date",
         [](Walk& w) {
             return Walk::said([&] {
                 WriteDocumentDate(w.p.module->database(), w.p.session(), QDate(2025, 1, 1));
                 return QString();
             });
         }},
        {"the project settings",
         [](Walk& w) {
             return Walk::said([&] {
                 // Starts from the stored settings and alters three fields, so the others go back
                 // as they were read.
                 ProjectProperties p = LoadProjectProperties(w.p.module->database(), w.p.session());
                 p.typeCost6 = 1; // a fixed specific cost: the kind-6 values follow
                 p.enterSCCost6 = QStringLiteral("12,5");
                 p.pp = QStringLiteral("7");
                 StoreProjectProperties(w.p.module->database(), p, {}, w.p.session(), [&](const QSqlDatabase&, const QStringList& keys, QStringList& lines) {
                     bool changed = false;
                     // Each part has to hear of the stored settings, so the call stands to the
                     // left of ||. Written as "changed || part->settingsStored(...)", the first
                     // part that returned true would keep the rest from being called.
                     for (const auto& part : w.p.module->parts())
                         changed = part->settingsStored(w.p.module->database(), keys, lines) || changed;
                     return changed;
                 });
                 return QString();
             });
         }},
        {"the data-fund requisites",
         [](Walk& w) {
             return Walk::said([&] {
                 FdRequisites r = FdDefaultRequisites(QDate(2026, 1, 1));
                 r.nDoc = QStringLiteral("17");
                 WriteFdFields(w.p.h(), w.p.session(), FdFieldsOf(r));
                 return QString();
             });
         }},
    };
    return commands;
}

// The commands whose writes the fixture shows (the others need data the
// small project lacks; they are refused all the same).
const QStringList kWriters = {"the factor's addition", "the factor's change",    "the factor's deletion",
                              "the building of groups", "a grouping's change",     "the kind-3 valuation",
                              "the kind-5 valuation",   "the objects' load",       "the deletion of the shown parcels",
                              "the deletion of the shown analogs", "the register export's settings",
                              "the realty entry's valuation date", "the project settings", "the data-fund requisites"};

// Both phrases are looked for inside the message, so a command may add its own words around them,
// but a new wording of the phrase itself has to be repeated here.
const QString kNotAdmin = QStringLiteral("Недостаточно прав");
const QString kReadOnly = QStringLiteral("только для чтения");

} // namespace

TEST(RightsWalk, EveryChangingCommandRefusesAUserWhoMayNotChangeTheProject)
{
    for (const Command& c : Commands()) {
        SCOPED_TRACE(c.name);
        {
            Walk w;
            // The file stays open for writing, so the missing right is the only thing that can
            // stop the command.
            w.p.session().isAdmin = false;
            const QByteArray before = ProjectFingerprint(w.p.h());
            const QString said = c.run(w);
            EXPECT_TRUE(said.contains(kNotAdmin)) << said.toStdString();
            EXPECT_EQ(ProjectFingerprint(w.p.h()), before);
        }
        {
            Walk w;
            // Taken before the project is reopened, so the comparison at the end also covers the
            // closing and the opening for reading.
            const QByteArray before = ProjectFingerprint(w.p.h());
            // Set after the Walk was built, since its constructor has to write. The reason given
            // here does not contain kReadOnly, so finding that phrase shows the program's own
            // message.
            SetReadOnlyReasonCheck([](const QString&) { return QStringLiteral("нет прав на запись в файл"); });
            struct Restore {
                // The check is global. The destructor clears it even when the ASSERT below leaves
                // the test early; otherwise later projects would be opened for reading too.
                ~Restore() { SetReadOnlyReasonCheck({}); }
            } restore;
            // The project was opened before the check was set, so it is opened again under it. The
            // session's administrator flag is left alone: here only the read-only state may
            // refuse.
            w.p.module->CloseDatabase();
            ASSERT_TRUE(w.p.module->OpenDatabase());
            const QString said = c.run(w);
            EXPECT_TRUE(said.contains(kReadOnly)) << said.toStdString();
            EXPECT_EQ(ProjectFingerprint(w.p.h()), before);
        }
        // The names must match the table's letter for letter: a command renamed in one place only
        // would skip this block without a failure.
        if (kWriters.contains(QString::fromUtf8(c.name))) {
            Walk w;
            const QByteArray before = ProjectFingerprint(w.p.h());
            const QString said = c.run(w);
            // Both conditions are needed: an empty text alone would also fit a command that did
            // nothing, and then its unchanged fingerprints above would prove nothing.
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
            EXPECT_NE(ProjectFingerprint(w.p.h()), before);
        }
    }
}
