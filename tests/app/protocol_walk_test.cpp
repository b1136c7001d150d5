// Every job that writes protocol lines (Feedback::AddProtocolLine) has them
// reach the user. The writers are found by a scan of src/; each is one row
// naming the window that shows its lines and the test that runs its command
// and finds the lines there. A new writer without its row, or a row whose
// test is gone, fails here.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The files under root/sub whose text matches, as paths from root.
QStringList filesWith(const QString& root, const QString& sub, const QRegularExpression& pattern)
{
    QStringList found;
    QDirIterator it(QDir(root).filePath(sub), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (pattern.match(readAll(path)).hasMatch())
            found << QDir(root).relativeFilePath(path);
    }
    found.sort();
    return found;
}

struct Route {
    const char* window; // where the user reads the lines
    const char* test; // "Suite, Name" of the test that runs the command and finds them there
};

} // namespace

TEST(ProtocolWalk, EveryWriterOfProtocolLinesHasAWindowThatShowsThem)
{
    const QString root = QStringLiteral(NUVA_SOURCE_DIR);
    const Route workbook{"окно загрузки из книги, список протокола",
                         "ImportDialog, TheParcelRegisterLoadsAWorkbookThroughItsButton"};
    const Route parcelLists{"окно загрузки списков участков, список протокола",
                            "LoadDialog, LoadsAFolderShowsTheProtocolAndAsksForAReload"};
    const QMap<QString, Route> routes{
        {"src/excel_import/core/ImportRun.cpp", workbook},
        {"src/excel_import/core/ImportSession.cpp", workbook},
        {"src/excel_import/core/ImportWorker.cpp", workbook},
        {"src/xml_exchange/core/ParcelListRun.cpp", parcelLists},
        {"src/xml_exchange/core/ParcelListLoad.cpp", parcelLists},
        {"src/xml_exchange/core/export/FundExport.cpp",
         {"окно выгрузки фонда данных, протокол под полосой",
          "FundExportDialog, RunsTheExportUnderItsProgressWindow"}},
        {"src/xml_exchange/core/export/RegisterExport.cpp",
         {"окно протокола после окна хода работы", "ExportDialog, AllParcelsSkippedShowsTheProtocolTheMessageNames"}},
        {"src/grid/core/GroupModify.cpp",
         {"окно протокола после групповой модификации", "TableDialogs, ModifyCountsOnlyTheRecordsWritten"}},
        {"src/shell/core/data/ProjectConversion.cpp",
         {"окно хода работы и протокол после него (JobHost модуля данных)",
          "ProjectConversion, TheProtocolWindowGetsEveryLine"}},
        {"src/market_model/core/Kind3Valuation.cpp",
         {"окно протокола после окна хода работы", "Kind3CalcView, AFailedValuationStillNamesTheGroupsPassedOverBeforeIt"}},
        {"src/shell/core/app/ProjectProperties.cpp",
         {"окно протокола после окна хода работы, под заголовком окна свойств",
          "PropertiesTest, TheParcelsLeftWithoutAValueAreShownInTheProtocol"}},
        {"src/parcels/core/kinds/SurveyCostScale.cpp",
         {"окно протокола после окна хода работы, под заголовком «Стоимость межевания»",
          "KindPagesGui, CostScaleBandsAndTheKind6ValuesAreStoredByOneJob"}},
        {"src/shell/core/data/TransactionJob.cpp",
         {"окно протокола после окна хода работы, под заголовком окна команды («Соответствие районов»)",
          "CadastrToKLADR, FillTwiceThenProcessWithinTheRegion"}},
        {"src/soil_valuation/core/driver/SoilValues.cpp",
         {"окно «Протоколирование ошибок»", "SoilVarietiesPage, CalculationFromThePageKeepsTheRowAndColumn"}},
    };

    QStringList writers = filesWith(root, "src", QRegularExpression(R"(\bAddProtocolLine\s*\()"));
    writers.removeAll("src/platform/Feedback.h"); // where the call is declared
    ASSERT_FALSE(writers.isEmpty());
    for (const QString& file : writers)
        EXPECT_TRUE(routes.contains(file)) << file.toStdString()
                                           << " writes protocol lines: name the window that shows them and its test";
    for (auto it = routes.begin(); it != routes.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_TRUE(writers.contains(it.key())) << "writes no protocol lines any more";
        const QString test = QString::fromUtf8(it->test);
        const QRegularExpression declared("\\bTEST(_P|_F)?\\(\\s*" + QRegularExpression::escape(test).replace(", ", ",\\s*")
                                          + "\\s*\\)");
        EXPECT_FALSE(filesWith(root, "tests", declared).isEmpty()) << "no test " << it->test << " for " << it->window;
    }
}
