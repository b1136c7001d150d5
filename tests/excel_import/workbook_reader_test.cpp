/*
 * Reads spreadsheet files of several formats into a cell block and checks kinds, texts and limits,
 * then checks how the workbooks of a folder are listed. The parameterised tests hold one set of
 * expectations against an xlsx written on the spot and against stored ods and xls files. The plain
 * tests make their own files in a temporary directory and cover failures, cell texts and
 * cancelling. Cells are addressed by row and column counted from 1, so C5 is (5, 3).
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "WorkbookFixtures.h"
#include "excel_import/CellText.h"
#include "excel_import/WorkbookReader.h"

namespace {

QString fixture(const char* name)
{
    // NUVA_SOURCE_DIR has to be a string literal, because it is joined to the rest of the path at
    // compile time. The name passes through Latin-1, so a fixture name must stay within it.
    return QStringLiteral(NUVA_SOURCE_DIR "/tests/excel_import/data/") + QLatin1String(name);
}

struct ReaderCase {
    const char* name;
    QString path;
};

// The parameter picks the format. The xlsx is written into the fixture's own temporary directory,
// so its path is good only while the test runs.
class ReaderEquivalence : public ::testing::TestWithParam<int> {
protected:
    QTemporaryDir dir;
    QString path()
    {
        switch (GetParam()) {
        case 0: {
            const QString p = dir.filePath(QStringLiteral("fixture.xlsx"));
            WriteReaderFixtureXlsx(p);
            return p;
        }
        case 1:
            return fixture("fixture.ods");
        // Any value other than 0 and 1 ends here, and the suite's naming function does the same. A
        // further format needs its own case in both.
        default:
            return fixture("fixture.xls");
        }
    }
};

// The same small sheet written by three programs reads into the same cells:
// the block starts at A1 although the data starts at C5, the first sheet is
// read although another one is active, dates are recognised by their
// format, and a formula gives its stored result.
TEST_P(ReaderEquivalence, FirstSheetFromA1WithTextNumbersDatesAndFormulaResults)
{
    const CellBlock b = ReadFirstSheet(path());
    // Counted from A1, not from the data: the cells C5 to F6 span two rows and four columns but
    // give 6 and 6.
    EXPECT_EQ(b.rowCount(), 6);
    EXPECT_EQ(b.columnCount(), 6);
    EXPECT_EQ(b.kind(1, 1), CellKind::Empty);
    EXPECT_EQ(b.kind(5, 2), CellKind::Empty);
    const auto text = [&](int r, int c) { return CellToText(b, r, c); };
    EXPECT_EQ(b.kind(5, 3), CellKind::Text);
    EXPECT_EQ(text(5, 3), QStringLiteral("Текст"));
    EXPECT_EQ(b.kind(5, 4), CellKind::Number);
    EXPECT_EQ(text(5, 4), QStringLiteral("1,5"));
    EXPECT_EQ(b.kind(5, 5), CellKind::Date);
    EXPECT_EQ(text(5, 5), QStringLiteral("01.02.2020"));
    EXPECT_EQ(b.kind(5, 6), CellKind::Number);
    EXPECT_EQ(text(5, 6), QStringLiteral("3"));
    // Thirteen digits have to come out in full, with no exponent and no grouping.
    EXPECT_EQ(text(6, 3), QStringLiteral("7700000000000"));
    EXPECT_EQ(b.kind(6, 4), CellKind::Date);
    EXPECT_EQ(text(6, 4), QStringLiteral("01.02.2020 13:45:30"));
    EXPECT_EQ(b.kind(6, 5), CellKind::Date);
    EXPECT_EQ(text(6, 5), QStringLiteral("31.12.2021"));
    // Two leading spaces and one trailing space survive the reading.
    EXPECT_EQ(text(6, 6), QStringLiteral("  с пробелами "));
    // Row 7 lies past the last row; asking for it gives Empty instead of failing.
    EXPECT_EQ(b.kind(7, 1), CellKind::Empty);
}

// The preview reads only the rows it shows.
TEST_P(ReaderEquivalence, ARowLimitStopsTheReading)
{
    WorkbookReadOptions options;
    options.maxRows = 5;
    const CellBlock b = ReadFirstSheet(path(), options);
    // The limit counts from row 1, so four of the five rows are the empty ones above the data, and
    // row 5 is the one data row read.
    EXPECT_EQ(b.rowCount(), 5);
    EXPECT_EQ(CellToText(b, 5, 3), QStringLiteral("Текст"));
    EXPECT_EQ(b.kind(6, 3), CellKind::Empty);
}

INSTANTIATE_TEST_SUITE_P(Formats, ReaderEquivalence, ::testing::Values(0, 1, 2), [](const auto& info) {
    // The test framework needs a distinct name of letters and digits for each parameter.
    return std::string(info.param == 0 ? "xlsx" : info.param == 1 ? "ods" : "xls");
});

TEST(WorkbookReader, UnreadableFilesGiveARussianErrorNamingTheFile)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("нет.xlsx"));
    const QString junk = dir.filePath(QStringLiteral("junk.xlsx"));
    const QString other = dir.filePath(QStringLiteral("book.xlsb"));
    for (const QString& p : {junk, other}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a workbook");
    }
    const QString junkXls = dir.filePath(QStringLiteral("junk.xls"));
    // The copy works because each QFile above closes, and so writes out its bytes, at the end of
    // its loop pass.
    QFile::copy(junk, junkXls);
    for (const QString& p : {missing, junk, other, junkXls}) {
        try {
            ReadFirstSheet(p);
            // Reached when nothing was thrown. An exception of another type is not caught here and
            // fails the test as well.
            ADD_FAILURE() << p.toStdString();
        } catch (const WorkbookError& e) {
            EXPECT_TRUE(e.text.startsWith(QStringLiteral("Ошибка открытия файла \""))) << e.text.toStdString();
            EXPECT_TRUE(e.text.contains(p)) << e.text.toStdString();
        }
    }
}

TEST(WorkbookReader, TextsWrittenIntoTheCellsAreRead)
{
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("inline.xlsx"));
    WriteSheetXlsx(
        p, {{QStringLiteral("Кадастровый номер"), QStringLiteral("Площадь")}, {QStringLiteral("1:2:3:4"), 12.5}}, true);
    const CellBlock b = ReadFirstSheet(p);
    EXPECT_EQ(CellToText(b, 1, 1), QStringLiteral("Кадастровый номер"));
    EXPECT_EQ(CellToText(b, 2, 1), QStringLiteral("1:2:3:4"));
    EXPECT_EQ(CellToText(b, 2, 2), QStringLiteral("12,5"));
}

TEST(WorkbookReader, CancelStopsALongRead)
{
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("long.xlsx"));
    QList<QVariantList> rows;
    for (int i = 0; i < 40000; ++i)
        rows << QVariantList{i, QStringLiteral("x")};
    WriteSheetXlsx(p, rows);
    WorkbookReadOptions options;
    // The answer is yes from the first question on, so the reader may ask only now and then, as
    // long as it asks once within the 40000 rows.
    options.canceled = [] { return true; };
    EXPECT_THROW(ReadFirstSheet(p, options), WorkbookCanceled);
}

} // namespace

#include "excel_import/FolderWorkbooks.h"
#include "platform/Feedback.h"

namespace {

// Of eight files three are listed and five are left out, yet there are four lines: one file is
// dropped without a word, and the test does not fix which. The files are empty, so the choice
// cannot rest on their contents.
TEST(FolderWorkbooks, LockHiddenAndUnsupportedFilesAreSkippedWithALine)
{
    QTemporaryDir dir;
    for (const char* name :
         {"b.xlsx", "a.xls", "c.ods", "~$b.xlsx", ".~lock.b.xlsx#", ".hidden.xlsx", "d.xlsb", "notes.txt"}) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const FolderWorkbooks w = ListFolderWorkbooks(dir.path());
    // The order is by name, although b.xlsx was created before a.xls.
    EXPECT_EQ(w.files,
              (QStringList{dir.filePath(QStringLiteral("a.xls")), dir.filePath(QStringLiteral("b.xlsx")),
                           dir.filePath(QStringLiteral("c.ods"))}));
    EXPECT_EQ(w.skipped.size(), 4);
    EXPECT_TRUE(w.skipped.join(u'\n').contains(QStringLiteral("~$b.xlsx (файл блокировки открытой книги)")));
    EXPECT_TRUE(w.skipped.join(u'\n').contains(QStringLiteral("d.xlsb (формат файла не поддерживается)")));
}

// The listing runs as a job: at its cancel it stops, saying so.
TEST(FolderWorkbooks, TheListingStopsAtItsCancel)
{
    QTemporaryDir dir;
    for (const char* name : {"a.xlsx", "b.xlsx", "~$b.xlsx"}) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    Feedback feedback;
    EXPECT_FALSE(ListFolderWorkbooks(dir.path(), &feedback).canceled);
    EXPECT_EQ(ListFolderWorkbooks(dir.path(), &feedback).files.size(), 2);
    // Cancelled before the call, so the listing must notice it at the start and not clear it. Both
    // lists then stay empty rather than partly filled.
    feedback.Cancel();
    const FolderWorkbooks w = ListFolderWorkbooks(dir.path(), &feedback);
    EXPECT_TRUE(w.canceled);
    EXPECT_TRUE(w.files.isEmpty());
    EXPECT_TRUE(w.skipped.isEmpty());
}

} // namespace
