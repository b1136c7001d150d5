// The statistics pages open the export of the cost dictionary, which writes
// the rows of the segment page whichever page opened it, and never the
// figures of a project that is no longer open.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "parcels/statistics/StatisticsPages.h"
#include "shell/ProjectSettings.h"
#include "shell/forms/formProgress.h"
#include "xml_exchange/export/StatisticsExport.h"
#include "xml_exchange/export/formExportXML.h"

namespace {

std::vector<StatisticsNode> exportNodes()
{
    return {{QStringLiteral("Республика"), QStringLiteral("0100000000000")},
            {QStringLiteral("Район"), QStringLiteral("0100100000000")}};
}

// What the dialog showed when a page's tbSaveXML opened it.
struct Opened {
    QString title;
    int mode = -1;
    bool modal = false;
};

// Presses the page's tbSaveXML; in the dialog, runs the export and closes it.
Opened pressSaveXML(TStatisticsPage& page, TfrmExportXML& dialog)
{
    Opened seen;
    QTimer::singleShot(0, &dialog, [&] {
        seen = {dialog.windowTitle(), dialog.Mode, QApplication::activeModalWidget() == &dialog};
        dialog.bbExport->click();
        dialog.reject();
    });
    page.tbSaveXML->click();
    return seen;
}

} // namespace

TEST(StatisticsExport, TheKindPageExportsTheSegmentPagesRowsOfThisProjectOnly)
{
    // One parcel of kind 1 in segment 2: the kind page has it in its first
    // group, the segment page in its second.
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "INSERT INTO Segments (ID, NameVRI, SegmentNo) VALUES (1, 'Ж', 2)");
        ExecSql(h,
                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost, SegmentID) VALUES "
                "(1, '01:01:1:1', '01:01:1:1', '0100100000000', 1, 100, 12.5, 1)");
    });
    const QSqlDatabase db = p.module->database();
    const std::pair<const char*, const char*> settings[]
        = {{"TypeCost6", "0"},          {"EnterCost6", "0"},    {"LenCost", "2"},
           {"LenSCCost", "2"},          {"SenderName", "Роса"}, {"RecipientKod", "123456789012"},
           {"XMLDateFmt", "ГГГГ-ММ-ДД"}};
    for (const auto& [key, value] : settings)
        WriteProjectSetting(db, key, value);
    WriteSettingDate(db, "DocumentDate", QDate(2024, 1, 1));

    TfrmStatInfo segments(*p.module);
    TfrmStatInfo2 kinds(*p.module);
    segments.Nodes = kinds.Nodes = exportNodes;
    TfrmProgress progress;
    TfrmExportXML dialog(*p.module, progress);
    JoinStatisticsExport(*p.module, dialog, segments, {&segments, &kinds});
    QTemporaryDir out;
    dialog.chooseFile
        = [&out](const QString& proposed) { return QDir(out.path()).filePath(QFileInfo(proposed).fileName()); };
    for (TStatisticsPage* page : std::vector<TStatisticsPage*>{&segments, &kinds})
        EXPECT_EQ(page->tbSaveXML->toolTip(), "Выгрузить данные в XML");

    // Nothing computed: refused before a file is asked for.
    Opened seen = pressSaveXML(kinds, dialog);
    EXPECT_EQ(seen.title, "Экспорт показателей в XML");
    EXPECT_EQ(seen.mode, 2);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(p.messages.value(0), CostDictionaryRefusal());
    EXPECT_TRUE(QDir(out.path()).isEmpty());

    segments.tbSSInfoCheck->click();
    kinds.tbSSInfo->click();
    ASSERT_EQ(segments.Table.rows.size(), 2u);
    ASSERT_EQ(kinds.Table.rows.size(), 2u);
    p.messages.clear();
    dialog.Mode = 0; // the ribbon's district export opened it last
    seen = pressSaveXML(kinds, dialog);
    EXPECT_EQ(seen.mode, 2);
    EXPECT_TRUE(p.messages.isEmpty()) << p.messages.join('\n').toStdString();
    ASSERT_FALSE(dialog.LastResult().Failed()) << dialog.LastResult().error.toStdString();
    EXPECT_EQ(dialog.LastResult().written, 2);
    ASSERT_EQ(dialog.LastResult().files.size(), 1);
    const QString file = dialog.LastResult().files[0];
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith("CCD_Роса_"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray xml = f.readAll();
    EXPECT_TRUE(xml.contains("<District Code_KLADR=\"01001000000\"><Group Code_Group=\"232001001000\" "
                             "Value_Min=\"0\" Value_Average=\"0\"/><Group Code_Group=\"232001002000\" "
                             "Value_Min=\"12.50\" Value_Average=\"12.50\"/>"))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains("<RegionRF Code_KLADR=\"01000000000\">"));

    // Another project opens (here: the same file again): the figures go.
    f.close();
    QFile::remove(file);
    segments.ProjectLoaded(false);
    kinds.ProjectLoaded(false);
    p.messages.clear();
    pressSaveXML(kinds, dialog);
    EXPECT_EQ(p.messages, QStringList{CostDictionaryRefusal()});
    EXPECT_TRUE(QDir(out.path()).isEmpty());

    // A table computed on another file is not this project's.
    segments.tbSSInfoCheck->click();
    segments.Table.projectPath = QDir(out.path()).filePath("other.nuva");
    p.messages.clear();
    pressSaveXML(segments, dialog);
    EXPECT_EQ(p.messages, QStringList{CostDictionaryRefusal()});
}
