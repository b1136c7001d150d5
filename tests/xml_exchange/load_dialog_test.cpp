// The load dialog over a small project: a folder run with its protocol and
// the reload flag, a user without rights, the protocol saved.
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "platform/TextFile.h"
#include "shell/forms/formProgress.h"
#include "xml_exchange/formLoadXML.h"

namespace {

// Drives the load dialog through its own widgets and checks both what it shows and what reaches
// the project's Parcels table. Each test writes small XML files into a temporary folder, builds
// the dialog on a fresh project and clicks its buttons. The file choosers are replaced by
// callbacks, so no click waits for a person. The helpers turn the protocol list into strings that
// can be compared whole, order included.
QStringList items(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// A failed ASSERT_TRUE leaves only this helper: the failure is recorded, but the calling test runs
// on. The file is closed when f goes out of scope, so its bytes are on disk before the dialog
// reads them.
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

const QByteArray kList = "<ListForRating Version=\"05\"><Parcel CadastralNumber=\"66:01:0001020:7\">"
                         "<Area><Area>10</Area></Area><CadastralCost Value=\"5\"/><Location><Address>"
                         "<KLADR>6600200000000</KLADR></Address></Location></Parcel></ListForRating>";

} // namespace

TEST(LoadDialog, LoadsAFolderShowsTheProtocolAndAsksForAReload)
{
    ProjectFixture p;
    QTemporaryDir tmp;
    write(tmp.filePath("a.xml"), kList);
    write(tmp.filePath("b.xml"), "<Other/>");
    TfrmProgress progress;
    // The callback supplies the known KLADR codes. It returns the one used in kList, so the
    // protocol expected below has no KLADR line.
    TfrmLoadXML dialog(*p.module, progress, [] { return QSet<QString>{QStringLiteral("6600200000000")}; });
    dialog.show();
    EXPECT_FALSE(dialog.btFormLoad->isEnabled());
    // Before the first load the protocol area is there and the path's label
    // stands right above its field.
    EXPECT_TRUE(dialog.gbProtocol->isVisible());
    const QLabel* label = nullptr;
    // The label is found by its text; if several matched, the last would be taken.
    for (const QLabel* l : dialog.findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Расположение файлов"))
            label = l;
    ASSERT_TRUE(label);
    // Both points are mapped to the dialog's coordinates: the field's top edge minus the label's
    // bottom edge must be under 12 pixels.
    EXPECT_LT(dialog.edPath->mapTo(&dialog, QPoint(0, 0)).y() - label->mapTo(&dialog, QPoint(0, label->height())).y(),
              12);
    dialog.chooseListFile = [&](const QString&) { return tmp.filePath("a.xml"); };
    dialog.btGetPath->click();
    EXPECT_TRUE(dialog.btFormLoad->isEnabled());
    // The path still names a.xml, yet b.xf is loaded too: folder mode works on the folder of the
    // chosen file.
    dialog.rbFolder->setChecked(true);
    dialog.btFormLoad->click();
    EXPECT_EQ(items(dialog.lbProtocol),
              (QStringList{"*** Загрузка файла: a.xml", "Загружено 1 участок из 1", "*** Загрузка файла: b.xml",
                           "!!! Формат файла неизвестен: b.xml (корневой элемент «Other» не является списком "
                           "участков)",
                           "**** Всего загружено 1 участок из 1 ****"}));
    // One stored parcel is enough for the flag, although b.xml was refused.
    EXPECT_TRUE(dialog.Loaded());
    EXPECT_EQ(p.value("SELECT CurCost FROM Parcels WHERE CadastralNo2 = '66:01:0001020:7'").toDouble(), 5.0);

    // The protocol is saved line by line.
    const QString saved = tmp.filePath("protocol.txt");
    dialog.chooseProtocolFile = [&] { return saved; };
    ASSERT_TRUE(dialog.bbSaveProtocol->isEnabled());
    dialog.bbSaveProtocol->click();
    EXPECT_EQ(ReadTextLines(saved), items(dialog.lbProtocol));

    // Shown again: the protocol is cleared, the path stays.
    dialog.hide();
    dialog.show();
    EXPECT_EQ(dialog.lbProtocol->count(), 0);
    EXPECT_FALSE(dialog.Loaded());
    EXPECT_EQ(dialog.edPath->text(), tmp.filePath("a.xml"));
}

TEST(LoadDialog, UserWithoutRightsIsToldAndNothingIsLoaded)
{
    ProjectFixture p;
    p.session().isAdmin = false;
    QTemporaryDir tmp;
    write(tmp.filePath("a.xml"), kList);
    TfrmProgress progress;
    TfrmLoadXML dialog(*p.module, progress, {});
    dialog.show();
    // click() does nothing on a disabled button, so the message below also shows that typing a
    // path enables loading.
    dialog.edPath->setText(tmp.filePath("a.xml"));
    dialog.btFormLoad->click();
    EXPECT_EQ(p.messages,
              QStringList{"Недостаточно прав: изменять данные проекта может только администратор (admin)."});
    EXPECT_EQ(dialog.lbProtocol->count(), 0);
    EXPECT_FALSE(dialog.Loaded());
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels").toInt(), 0);
}
