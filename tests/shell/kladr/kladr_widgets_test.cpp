/*
 * Drives the drop-down tree, the picker frame and the address list with mouse and key events sent
 * straight to the widgets. Widgets sets up a project copied from the template, a model, the tree
 * over it and a page with one frame, and records what the frame signals. Tests that need nodes
 * call load first; a press on the frame's button then opens the tree at the frame's code, and a
 * pick travels from the tree to the frame and on to the recorded changes. Setting a code from the
 * program is silent, while a pick or the Delete key is signalled.
 */
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include "KladrFixture.h"
#include "shell/Database.h"
#include "shell/kladr/formKLADRs.h"
#include "shell/kladr/formTreeKLADR.h"
#include "shell/kladr/frameKLADR.h"

namespace {

const QString kRegion = QStringLiteral("0100000000000");
const QString kMaikopDistrict = QStringLiteral("0100400000000");

// Delivers the event to the target directly and returns once it is handled. Qt's own routing to an
// open popup is bypassed, so the caller has to choose the widget that would get the event on
// screen.
void sendMouse(QWidget* target, QEvent::Type type, const QPoint& pos, const QPoint& global)
{
    // The second button argument is the state after the event: the left button is still held after
    // a press or during a move, and no longer after a release.
    QMouseEvent event(type, pos, global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void click(QWidget* target, const QPoint& pos)
{
    sendMouse(target, QEvent::MouseButtonPress, pos, target->mapToGlobal(pos));
    sendMouse(target, QEvent::MouseButtonRelease, pos, target->mapToGlobal(pos));
}

// Sent to the widget itself, so it needs no keyboard focus.
void key(QWidget* target, Qt::Key k)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// What a frame told its page.
struct Change {
    QString code, address, pattern;
};

// A new project with one land-use unit in the Maikop district, the drop-down
// tree for region 01, and a page carrying a picker frame.
struct Widgets : AdygeaKladr {
    QTemporaryDir projectDir;
    QSqlDatabase project;
    // The tree is given a pointer to this model, so the model is declared first and outlives it.
    KladrAddressTree model;
    std::unique_ptr<TfrmTreeKLADR> tree;
    QWidget page;
    // Owned by the page, which deletes it as its child.
    TfrmKLADR* frame = nullptr;
    QVector<Change> changes;

    Widgets()
    {
        // A new project is a copy of the template.
        const QString file = projectDir.filePath(QStringLiteral("p.nuva"));
        EXPECT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/Kadastr.mdb"), file));
        project = OpenConnection(file, QStringLiteral("kladr-project"));
        QSqlQuery q(project);
        // The one unit on the Maikop district. It is what gives that district, and the region
        // above it, the image with units after a load.
        EXPECT_TRUE(q.exec(QStringLiteral("INSERT INTO Zors (Name, KLADR) VALUES ('1', '0100400000000')")));
        tree = std::make_unique<TfrmTreeKLADR>(nullptr, &model, kladr.get());
        frame = new TfrmKLADR(&page, tree.get());
        QObject::connect(frame, &TfrmKLADR::OnKLADRChange,
                         [this](TfrmKLADR*, const QString& code, const QString& address, const QString& pattern) {
                             changes.append({code, address, pattern});
                         });
        page.resize(400, 200);
        frame->move(10, 10);
        page.show();
    }
    ~Widgets()
    {
        tree.reset();
        // Qt wants no QSqlDatabase object left on a connection that is being removed, so the copy
        // held here is let go before the close.
        project = QSqlDatabase();
        CloseConnection(QStringLiteral("kladr-project"));
    }
    void load() { tree->LoadTree(project, kRegion); }
    // Finds the view's item for a code through the model's numbering. This holds for a root with a
    // single level below it: node 0 is the root, and node n is its child n - 1, so node 3 is child
    // 2.
    QTreeWidgetItem* item(const QString& code) const
    {
        const int node = model.IndexOfCode(code);
        QTreeWidgetItem* root = tree->TreeKLADR->topLevelItem(0);
        return node == 0 ? root : root->child(node - 1);
    }
    // Presses "...".
    void drop()
    {
        const QPoint centre = frame->sbViewTree->rect().center();
        // The press alone opens the tree; no release is sent.
        sendMouse(frame->sbViewTree, QEvent::MouseButtonPress, centre, frame->sbViewTree->mapToGlobal(centre));
    }
    // A press on "..." while the tree is open reaches the tree first.
    void pressButtonWhileOpen()
    {
        const QPoint global = frame->sbViewTree->mapToGlobal(frame->sbViewTree->rect().center());
        // The same screen point, put into the tree's own coordinates, where it falls outside the
        // tree.
        sendMouse(tree.get(), QEvent::MouseButtonPress, tree->mapFromGlobal(global), global);
    }
};

} // namespace

TEST(KladrWidgets, LoadTreeShowsTheRegionWithItsDistrictsAndTowns)
{
    Widgets w;
    int loaded = 0;
    QStringList status;
    QObject::connect(w.tree.get(), &TfrmTreeKLADR::TreeLoaded, [&] { ++loaded; });
    QObject::connect(w.tree.get(), &TfrmTreeKLADR::StatusText, [&](const QString& s) { status << s; });
    w.load();
    EXPECT_EQ(loaded, 1);
    // value(0) gives an empty string on an empty list, so a load without status texts fails the
    // check and does not crash the test.
    EXPECT_EQ(status.value(0), QStringLiteral("Загрузка КЛАДР"));
    ASSERT_EQ(w.tree->TreeKLADR->topLevelItemCount(), 1);
    QTreeWidgetItem* root = w.tree->TreeKLADR->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Адыгея Респ"));
    ASSERT_EQ(root->childCount(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(root->child(i)->text(0), AdygeaLevel2Names()[i]);
    EXPECT_EQ(w.model.NodeAt(w.model.IndexOfCode(kMaikopDistrict)).image, KladrAddressTree::ImageWithUnits);
    // Node 1 is another district than Maikop and has no unit in the project.
    EXPECT_EQ(w.model.NodeAt(1).image, KladrAddressTree::ImageWithoutUnits);
    EXPECT_EQ(w.model.NodeAt(0).image, KladrAddressTree::ImageWithUnits);
    EXPECT_EQ(w.tree->TreeKLADR->currentItem(), root);
    EXPECT_TRUE(w.messages.texts.isEmpty());

    // The view follows the selection of the tree and the other way round.
    w.tree->SelectByCode(kMaikopDistrict);
    EXPECT_EQ(w.tree->TreeKLADR->currentItem(), w.item(kMaikopDistrict));
    // Child 0 of the root is node 1 of the model.
    w.tree->TreeKLADR->setCurrentItem(root->child(0));
    EXPECT_EQ(w.tree->GetSelectedCode(), w.model.NodeAt(1).code);

    // No project: the tree is emptied and look-ups give nothing.
    w.tree->LoadTree(QSqlDatabase(), kRegion);
    EXPECT_EQ(w.tree->TreeKLADR->topLevelItemCount(), 0);
    EXPECT_EQ(w.tree->GetAddressByCode(kMaikopDistrict), QString());

    // A region the classifier lacks.
    w.tree->LoadTree(w.project, QStringLiteral("7700000000000"));
    // The whole list is compared, so the load without a project just before must have shown no
    // message of its own.
    EXPECT_EQ(w.messages.texts, QStringList{QStringLiteral("Ошибка при определении кладера региона!!!")});
    EXPECT_EQ(w.tree->TreeKLADR->topLevelItemCount(), 0);
    // Neither of the two failed loads announces a loaded tree.
    EXPECT_EQ(loaded, 1);
}

TEST(KladrWidgets, DatabaseErrorOfTheLoadReachesTheCallerAndLeavesNoTree)
{
    Widgets w;
    w.load();
    ASSERT_FALSE(w.model.IsEmpty());
    // The first load has filled model and view; without this table the second cannot count the
    // units and must leave both empty, not with the old nodes.
    QSqlQuery(w.project).exec(QStringLiteral("DROP TABLE Zors"));
    EXPECT_THROW(w.load(), DatabaseError);
    EXPECT_TRUE(w.model.IsEmpty());
    EXPECT_EQ(w.tree->TreeKLADR->topLevelItemCount(), 0);
}

TEST(KladrWidgets, FrameShowsAndClearsItsCode)
{
    Widgets w;
    w.load();
    w.frame->SetKLADR(kMaikopDistrict);
    EXPECT_EQ(w.frame->GetKLADR(), kMaikopDistrict);
    EXPECT_EQ(w.frame->GetAddressText(), QStringLiteral("Майкопский р-н"));
    // The first eight of the thirteen digits stay, so 0100400000100 would match the pattern and
    // 0100500000000 would not.
    EXPECT_EQ(w.frame->GetLikePattern(), QStringLiteral("01004000%"));
    w.frame->SetKLADR(QStringLiteral("7700100000000"));
    // A code the tree does not hold is kept as it is; only its address stays empty.
    EXPECT_EQ(w.frame->GetKLADR(), QStringLiteral("7700100000000"));
    EXPECT_EQ(w.frame->GetAddressText(), QString());
    EXPECT_TRUE(w.changes.isEmpty());

    // Delete clears the choice and tells the page, even with nothing chosen.
    key(w.frame->edAddress, Qt::Key_Delete);
    key(w.frame->edAddress, Qt::Key_Delete);
    ASSERT_EQ(w.changes.size(), 2);
    for (const Change& c : w.changes)
        EXPECT_TRUE(c.code.isEmpty() && c.address.isEmpty() && c.pattern.isEmpty());
    EXPECT_EQ(w.frame->GetKLADR(), QString());
    EXPECT_EQ(w.frame->GetAddressText(), QString());
    // Backspace is not a second way to clear: no further change is signalled.
    key(w.frame->edAddress, Qt::Key_Backspace);
    EXPECT_EQ(w.changes.size(), 2);
}

TEST(KladrWidgets, PickingInTheDroppedTreeSetsTheFramesCode)
{
    Widgets w;
    w.load();
    w.frame->SetKLADR(kRegion);
    w.drop();
    ASSERT_TRUE(w.tree->isVisible());
    EXPECT_TRUE(w.frame->sbViewTree->isChecked());
    // The tree hangs 21 pixels below the top of the address field, as wide as the whole frame and
    // 300 high.
    EXPECT_EQ(w.tree->geometry(), QRect(w.frame->edAddress->mapToGlobal(QPoint(0, 21)), QSize(w.frame->width(), 300)));
    EXPECT_EQ(w.tree->GetSelectedCode(), kRegion);

    // A click right of the text neither picks nor closes.
    QTreeWidgetItem* item = w.item(kMaikopDistrict);
    const QRect text = w.tree->TreeKLADR->TextRect(item);
    const QRect row = w.tree->TreeKLADR->visualItemRect(item);
    // Makes sure the click 5 pixels past the text still falls inside the row; otherwise it would
    // miss the item and prove nothing about the text's edge.
    ASSERT_LT(text.right() + 10, row.right());
    click(w.tree->TreeKLADR->viewport(), QPoint(text.right() + 5, text.center().y()));
    EXPECT_TRUE(w.tree->isVisible());
    EXPECT_TRUE(w.changes.isEmpty());

    // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the tree widget.
    click(w.tree->TreeKLADR->viewport(), text.center());
    EXPECT_FALSE(w.tree->isVisible());
    EXPECT_FALSE(w.frame->sbViewTree->isChecked());
    EXPECT_EQ(w.frame->GetKLADR(), kMaikopDistrict);
    EXPECT_EQ(w.frame->GetAddressText(), QStringLiteral("Майкопский р-н"));
    ASSERT_EQ(w.changes.size(), 1);
    EXPECT_EQ(w.changes[0].code, kMaikopDistrict);
    // The page is told the full address with the region in front, while the frame itself shows it
    // without the region.
    EXPECT_EQ(w.changes[0].address, QStringLiteral("Адыгея Респ, Майкопский р-н"));
    EXPECT_EQ(w.changes[0].pattern, QStringLiteral("01004000%"));

    // The walk over the nodes moves the choice of the frame that dropped the
    // tree down last.
    EXPECT_TRUE(w.tree->SelectNextNode());
    const QString next = w.model.NodeAt(w.model.IndexOfCode(kMaikopDistrict) + 1).code;
    // The tree is closed by now, yet the step still reaches the frame and is signalled like a
    // pick.
    EXPECT_EQ(w.frame->GetKLADR(), next);
    ASSERT_EQ(w.changes.size(), 2);
    EXPECT_EQ(w.changes[1].code, next);
}

TEST(KladrWidgets, PressingTheButtonAgainClosesTheTreeWithoutAPick)
{
    Widgets w;
    w.load();
    w.frame->SetKLADR(kMaikopDistrict);
    w.drop();
    ASSERT_TRUE(w.tree->isVisible());
    EXPECT_EQ(w.tree->GetSelectedCode(), kMaikopDistrict);
    w.pressButtonWhileOpen();
    EXPECT_FALSE(w.tree->isVisible());
    // Qt passes a press that closes a popup on to the widget below unless this attribute is set.
    // Here that widget is the button, and the passed-on press would open the tree again at once.
    EXPECT_TRUE(w.tree->testAttribute(Qt::WA_NoMouseReplay));
    EXPECT_FALSE(w.frame->sbViewTree->isChecked());
    EXPECT_EQ(w.frame->GetKLADR(), kMaikopDistrict);
    EXPECT_TRUE(w.changes.isEmpty());
    // The next press opens it again.
    w.drop();
    EXPECT_TRUE(w.tree->isVisible());
    EXPECT_TRUE(w.frame->sbViewTree->isChecked());
    // A press elsewhere closes it and is passed on.
    sendMouse(w.tree.get(), QEvent::MouseButtonPress, QPoint(-50, -50), w.tree->mapToGlobal(QPoint(-50, -50)));
    EXPECT_FALSE(w.tree->isVisible());
    // The attribute must not linger from the earlier close, or the widget under this press would
    // never get it.
    EXPECT_FALSE(w.tree->testAttribute(Qt::WA_NoMouseReplay));
    EXPECT_FALSE(w.frame->sbViewTree->isChecked());
}

TEST(KladrWidgets, ListKeepsEveryAddressAndSavesItsFile)
{
    KladrAddressTree model;
    const int root = model.AddNode(QStringLiteral("0100000000000"), QStringLiteral("Адыгея Респ"), -1);
    model.AddNode(QStringLiteral("0100400000000"), QStringLiteral("Майкоп"), root);
    // Same name, different code: a list keyed by name would lose one of the two.
    model.AddNode(QStringLiteral("0100000100000"), QStringLiteral("Майкоп"), root);
    TfrmTreeKLADR tree(nullptr, &model);
    TfrmKLADRs list(nullptr, &tree);
    EXPECT_EQ(list.windowTitle(), QStringLiteral("КЛАДР адресных объектов"));
    // Called directly to fill the rows; the window itself is never shown.
    list.FormShow();
    ASSERT_EQ(list.vle->rowCount(), 3);
    EXPECT_EQ(list.vle->item(1, 0)->text(), QStringLiteral("Майкоп"));
    EXPECT_EQ(list.vle->item(2, 1)->text(), QStringLiteral("0100000100000"));

    QTemporaryDir dir;
    QString suggested;
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    // Stands in for the file dialog: it notes the suggested name and answers with a path in the
    // temporary folder.
    list.AskFileName = [&](const QString& s) {
        suggested = s;
        return path;
    };
    ScopedMessages messages;
    QStringList& errors = messages.texts;
    list.btSave->click();
    EXPECT_EQ(suggested, QStringLiteral("Адыгея Респ (КЛАДР объектов)"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Opened without text mode, so the line ends and the UTF-8 bytes are compared exactly as they
    // were written.
    EXPECT_EQ(file.readAll(),
              QStringLiteral("Адыгея Респ=0100000000000\r\n"
                             "Майкоп=0100400000000\r\n"
                             "Майкоп=0100000100000\r\n")
                  .toUtf8());
    EXPECT_TRUE(errors.isEmpty());
    // Saving leaves no helper file beside the list.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("list.txt")});

    // A folder that does not exist: a message and no file.
    const QString missing = dir.filePath(QStringLiteral("none/list.txt"));
    list.AskFileName = [&](const QString&) { return missing; };
    list.btSaveClick();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(missing)) << errors[0].toStdString();
    EXPECT_FALSE(QFile::exists(missing));
}
