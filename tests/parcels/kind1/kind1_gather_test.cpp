// The kind-1 results of several project files in one workbook: the project
// files of a folder tree, and the gathered sheet read back (each project
// through its own settings, hidden columns dropped, merged header blocks
// shrunk, the project column, the row limit), also from the page.
#include "Kind1Fixture.h"
#include "WorkbookReader.h"
#include "grid/PexDBGrid.h"
#include "parcels/kind1/Kind1ProjectFiles.h"
#include "parcels/kind1/formType1.h"
#include "shell/app/PageModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace {

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// A second project: the same parcels, its own decimals and values.
void addOtherProject(sqlite3* h)
{
    AddKind1Region(h);
    ExecSql(h, "UPDATE ProjectData2 SET VarValue = '1' WHERE VarName = 'LenSCCost'");
    ExecSql(h, "UPDATE Parcels SET SCCost = 1.23456");
}

// Columns No, CadastralNo2, ZorName (hidden), Area, SCCost2 under a caption
// row with one block over the second to the fourth, and a number row.
GridExportSnapshot layout()
{
    GridExportSnapshot s;
    const struct {
        ExportColumn::Source source;
        const char* field;
        int width;
    } columns[] = {{ExportColumn::Source::RowNumber, "", 40},
                   {ExportColumn::Source::Query, "CadastralNo2", 120},
                   {ExportColumn::Source::Query, "ZorName", 0},
                   {ExportColumn::Source::Query, "Area", 80},
                   {ExportColumn::Source::Query, "SCCost2", 80}};
    s.header.resize(2);
    for (int c = 0; c < 5; ++c) {
        ExportColumn column;
        column.source = columns[c].source;
        column.fieldName = QString::fromLatin1(columns[c].field);
        column.widthPx = columns[c].width;
        column.kind = c >= 3 ? ExportColumn::Kind::Float : ExportColumn::Kind::Text;
        s.columns.push_back(column);
        const bool block = c >= 1 && c <= 3;
        s.header[0].push_back(
            {block ? QStringLiteral("Участок") : QStringLiteral("№"), block ? 1 : c, 0, block ? 3 : c, 0});
        s.header[1].push_back({QStringLiteral("%1").arg(c + 1, 2, 10, QChar(u'0')), c, 1, c, 1});
    }
    s.headerRowHeights = {58, 18};
    return s;
}

} // namespace

TEST(Kind1Gather, FindProjectFilesInTheFolderAndItsSubfolders)
{
    QTemporaryDir dir;
    for (const char* name : {"a.nuva", "B.NUVA", "notes.txt", "sub/c.nuva", "sub/deeper/d.Nuva", ".hidden/e.nuva"})
        touch(dir.filePath(QString::fromLatin1(name)));
    // A link back to the folder above is a loop, searched once.
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath("sub/deeper/loop")));
    const ProjectFileList list = FindProjectFiles(dir.path());
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.subCount, 2);
    QStringList names;
    for (const ProjectFile& f : list.files)
        names << QDir(dir.path()).relativeFilePath(f.path) + (f.inSubfolder ? "*" : "");
    EXPECT_EQ(names, QStringList({"B.NUVA", "a.nuva", "sub/c.nuva*", "sub/deeper/d.Nuva*"}));
    EXPECT_EQ(Kind1ProjectLabel(dir.filePath("B.NUVA")), QStringLiteral("B"));
}

// The walk stays under the folder chosen: a link to "/", to a folder beside
// it (also one whose name begins with the folder's) or to a project
// elsewhere is not followed, a link to a folder under it is searched once, a
// named pipe under a project's name is no project; and a cancel stops the
// walk (a link to "/" walked would list /proc for seconds).
TEST(Kind1Gather, TheFolderWalkStaysUnderItsFolderAndStopsOnCancel)
{
    QTemporaryDir dir;
    for (const char* name : {"root/a.nuva", "root/sub/b.nuva", "beside/c.nuva", "root2/d.nuva", "root2/e/f.nuva"})
        touch(dir.filePath(QString::fromLatin1(name)));
    const QString root = dir.filePath("root");
    ASSERT_TRUE(QFile::link("/", root + "/everything"));
    ASSERT_TRUE(QFile::link(dir.filePath("beside"), root + "/beside"));
    ASSERT_TRUE(QFile::link(dir.filePath("beside/c.nuva"), root + "/c.nuva"));
    ASSERT_TRUE(QFile::link(dir.filePath("root2/e"), root + "/prefixed"));
    ASSERT_TRUE(QFile::link(dir.filePath("root2/d.nuva"), root + "/d.nuva"));
    ASSERT_TRUE(QFile::link(root + "/sub", root + "/again"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/pipe.nuva").constData(), 0600), 0);
    const ProjectFileList list = FindProjectFiles(root);
    QStringList names;
    for (const ProjectFile& f : list.files)
        names << QDir(root).relativeFilePath(f.path);
    EXPECT_EQ(names, QStringList({"a.nuva", "again/b.nuva"}));
    EXPECT_FALSE(list.canceled);

    int asked = 0;
    const ProjectFileList stopped = FindProjectFiles(root, [&asked] { return ++asked > 1; });
    EXPECT_TRUE(stopped.canceled);
    EXPECT_LE(stopped.files.size(), 1u);
}

TEST(Kind1Gather, OneWorkbookOfEveryProjectEachByItsOwnSettings)
{
    QTemporaryDir dir;
    WriteFixtureProject(dir.filePath("p1.nuva"), AddKind1Region);
    WriteFixtureProject(dir.filePath("p2.nuva"), addOtherProject);
    Kind1GatherRequest request;
    request.layout = layout();
    request.files = FindProjectFiles(dir.path()).files;
    request.likePattern = QStringLiteral("01002000%");
    request.sortField = QStringLiteral("ParcelID");
    request.target = dir.filePath("all.XLSX");
    const ExportOutcome out = ExportKind1Projects(request);
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    EXPECT_EQ(out.dataRows, 8); // four parcels of district 002 in each

    const Workbook wb = ReadWorkbook(request.target);
    EXPECT_EQ(wb.Text("B1"), QStringLiteral("Участок"));
    EXPECT_EQ(wb.merges, QStringList({"B1:C1"})); // the block without its hidden column
    EXPECT_EQ(wb.Text("C2"), QStringLiteral("04"));
    EXPECT_EQ(wb.Text("E1"), QStringLiteral("База данных"));
    EXPECT_EQ(wb.Text("E2"), QStringLiteral("5"));
    EXPECT_EQ(wb.Text("B3"), QStringLiteral("01:02:0000001:1"));
    EXPECT_EQ(wb.Text("C3"), QStringLiteral("5000"));
    EXPECT_EQ(wb.Text("D3"), QStringLiteral("99"));
    EXPECT_EQ(wb.Text("E3"), QStringLiteral("p1"));
    EXPECT_EQ(wb.Text("D7"), QStringLiteral("1.2")); // the second project's one decimal
    EXPECT_EQ(wb.Text("E7"), QStringLiteral("p2"));
    EXPECT_EQ(wb.Text("A10"), QStringLiteral("8"));
    EXPECT_EQ(wb.lastRow, 10);
    EXPECT_EQ(wb.autoFilter, QStringLiteral("A2:E2"));
}

TEST(Kind1Gather, MoreRowsThanTheSheetTakesAreRefusedWithoutAWorkbook)
{
    EXPECT_EQ(Kind1TooManyRowsMessage(QStringLiteral("/tmp/all.XLS")),
              QStringLiteral("Количество записей превышает допустимое. Измените формат файла Excel на \".xlsx\""));
    QTemporaryDir dir;
    WriteFixtureProject(dir.filePath("p1.nuva"), AddKind1Region);
    Kind1GatherRequest request;
    request.layout = layout();
    request.files = FindProjectFiles(dir.path()).files;
    request.target = dir.filePath("all.xlsx");
    GridExportSnapshot snapshot = Kind1GatherSnapshot(request);
    const ExportOutcome out = ExportGridFile(snapshot, {request.target, 0, 6});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, Kind1TooManyRowsMessage(request.target));
    EXPECT_FALSE(QFileInfo::exists(request.target));
    // A project that cannot be read is named.
    request.files.push_back({dir.filePath("missing.nuva"), false});
    const ExportOutcome missing = ExportKind1Projects(request);
    EXPECT_TRUE(missing.error.startsWith(QStringLiteral("Ошибка открытия базы данных: ")))
        << missing.error.toStdString();
}

namespace {

class NoHost : public PageModeHost {
public:
    explicit NoHost(TfrmType1& page) : page_(page) { }
    DockedPage* page(const QString&) override { return &page_; }
    void setHeaderText(const QString&) override { }
    void dock(DockedPage&) override { }
    DataSet* dataSet(const QString&) override { return nullptr; }
    void setCurrentDataSet(DataSet*) override { }
    int typeCost6() override { return 0; }

private:
    TfrmType1& page_;
};

} // namespace

TEST(Kind1Gather, ThePageGathersEveryProjectOfItsFolderAndKeepsItsOwnOpen)
{
    ProjectFixture p{AddKind1Region};
    WriteFixtureProject(p.dir.filePath("other.nuva"), addOtherProject);
    TfrmType1 page(*p.module, nullptr);
    page.SetKLADR(QStringLiteral("0100000000000"));
    page.CreateGrid();
    page.FillUnits();
    NoHost host(page);
    ASSERT_TRUE(ExecutePageMode(QStringLiteral("aType1Calc"), host));
    page.SelectUnit(1); // not used for the other projects
    ASSERT_EQ(page.RecordCount(), 2);
    std::optional<std::pair<bool, bool>> offered;
    page.AskProjectsChoice = [&](bool folder, bool subfolders) {
        offered = {folder, subfolders};
        return std::optional<int>(1);
    };
    const QString target = p.dir.filePath("gathered.xlsx");
    page.AskGatheredFile = [&](const QString&) { return target; };
    page.tbExportExcelClick();
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(*offered, std::make_pair(true, false));
    ASSERT_TRUE(QFileInfo::exists(target)) << p.messages.join('\n').toStdString();
    const Workbook wb = ReadWorkbook(target);
    EXPECT_EQ(wb.lastRow, 2 + 7 + 7);
    QString column; // the project column's letters
    for (auto it = wb.cells.begin(); it != wb.cells.end(); ++it)
        if (it.value().value == QStringLiteral("База данных"))
            column = it.key().chopped(1);
    ASSERT_FALSE(column.isEmpty());
    QStringList projects;
    for (int row = 3; row <= wb.lastRow; ++row)
        projects << wb.Text(column + QString::number(row));
    EXPECT_EQ(projects.count("project"), 7);
    EXPECT_EQ(projects.count("other"), 7);
    // The user's project is still the one open, on its unit.
    EXPECT_TRUE(p.module->isConnected());
    EXPECT_EQ(p.module->session().projectFileName, QStringLiteral("project.nuva"));
    EXPECT_EQ(page.RecordCount(), 2);
}

// A project of an older format among those gathered is not read as it
// stands (a text in a numeric column would be published): the export names
// it and writes nothing.
TEST(Kind1Gather, AnOlderProjectIsNamedNotPublished)
{
    QTemporaryDir dir;
    const QString current = dir.filePath("p1.nuva"), older = dir.filePath("p2.nuva");
    WriteFixtureProject(current, AddKind1Region);
    WriteFixtureProject(
        older,
        [](sqlite3* h) {
            AddKind1Region(h);
            ExecSql(h, "UPDATE Parcels SET Area = 'abc' WHERE rowid = (SELECT MIN(rowid) FROM Parcels)");
        },
        FixtureFormat::Previous);
    Kind1GatherRequest request;
    request.layout = layout();
    request.files = {{current, false}, {older, false}};
    request.target = dir.filePath("all.xlsx");
    const ExportOutcome out = ExportKind1Projects(request);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.error.contains(QDir::toNativeSeparators(older))) << out.error.toStdString();
    EXPECT_TRUE(out.error.contains(QStringLiteral("прежней версией программы"))) << out.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(request.target));
}

// A text another tool wrote into a column of numbers past its check
// (ignore_check_constraints), in a project of the current format: the
// workbook holds no such text; the parcel's area is missing.
TEST(Kind1Gather, ATextWrittenPastTheChecksIsMissingNotPublished)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p1.nuva");
    WriteFixtureProject(path, [](sqlite3* h) {
        AddKind1Region(h);
        ExecSql(h, "PRAGMA ignore_check_constraints = 1");
        ExecSql(h, "UPDATE Parcels SET Area = 'abc', SCCost = x'3132'");
        ExecSql(h, "PRAGMA ignore_check_constraints = 0");
    });
    Kind1GatherRequest request;
    request.layout = layout();
    request.files = {{path, false}};
    request.sortField = QStringLiteral("ParcelID");
    request.target = dir.filePath("all.xlsx");
    const ExportOutcome out = ExportKind1Projects(request);
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    ASSERT_GT(out.dataRows, 0);
    const Workbook wb = ReadWorkbook(request.target);
    for (auto it = wb.cells.cbegin(); it != wb.cells.cend(); ++it) {
        EXPECT_NE(it->value, "abc") << it.key().toStdString();
        EXPECT_NE(it->value, "12") << it.key().toStdString();
    }
    for (int row = 3; row <= wb.lastRow; ++row)
        EXPECT_TRUE(wb.Text(QString("C%1").arg(row)).isEmpty()) << "C" << row;
}
