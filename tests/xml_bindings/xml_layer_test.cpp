// The document layer under every binding: order of first access, attribute
// order, escaping and well-formedness, collections and lists, lifetime.
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QXmlStreamReader>
#include <functional>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "xml_bindings/STD_Cadastral_Cost2.h"
#include "xml_bindings/interact_entry_realty_v01.h"

namespace {

// Takes the base handle, so typed handles of both bindings convert on the call. The text starts at
// the given node, without an XML declaration.
std::string Xml(const IXMLNode& node)
{
    return node->XMLUtf8();
}

// Parses with a strict XML 1.0 reader; returns the error text, empty when the
// text is well formed.
QString StrictParseError(const std::string& xml)
{
    // After an error QXmlStreamReader reports atEnd() as true, so the loop stops both there and at
    // the end of good text, and hasError() has to tell the two apart.
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? reader.errorString() : QString();
}

} // namespace

TEST(XmlLayer, FreshDocumentIsTheEmptyRoot)
{
    EXPECT_EQ(Xml(NewLandValuation()), "<LandValuation/>");
    EXPECT_EQ(Xml(Newinteract_entry_realty()), "<interact_entry_realty/>");

    // Binding the root again with another tag adds no second root element.
    IXMLDocument doc = TXMLDocument::Create();
    // The first request makes the root and gives it the class of the Info passed along.
    EXPECT_TRUE(Supports<TXMLLandValuation>(doc->GetDocBinding("LandValuation", TXMLLandValuation::Info)));
    // The second request names another tag and class but gets the root that is already there,
    // which keeps the name and the class of the first call.
    IXMLNode other = doc->GetDocBinding("interact_entry_realty", TXMLinteract_entry_realty::Info);
    EXPECT_EQ(other->NodeName(), "LandValuation");
    EXPECT_FALSE(Supports<TXMLinteract_entry_realty>(other));
    // The text of the whole document carries the declaration, which the text of a node leaves out.
    EXPECT_EQ(doc->XML(), "<?xml version=\"1.0\"?><LandValuation/>");
}

// A child's getter both finds and makes it. Package is asked for first and stands first; the
// repeated calls return equal handles and add nothing, otherwise the text would hold a second
// Package.
TEST(XmlLayer, ChildrenStandInOrderOfFirstAccessAndAreReachedOnce)
{
    IXMLLandValuation root = NewLandValuation();
    IXMLLandValuation_Package package = root->Get_Package();
    IXMLLandValuation_eDocument doc = root->Get_eDocument();
    EXPECT_TRUE(root->Get_Package() == package);
    EXPECT_TRUE(root->Get_eDocument() == doc);
    // Called only for their effect: the returned handles are dropped and the elements remain,
    // Recipient before Sender because it was touched first.
    doc->Get_Recipient();
    doc->Get_Sender();
    EXPECT_EQ(Xml(root), "<LandValuation><Package/><eDocument><Recipient/><Sender/></eDocument></LandValuation>");
}

TEST(XmlLayer, AttributesKeepTheOrderOfFirstTouch)
{
    // Each case changes a fresh Sender and compares the whole element, so the order, the number
    // and the values of the attributes are checked at once.
    struct Case {
        const char* what;
        std::function<void(const IXMLLandValuation_eDocument_Sender&)> act;
        const char* xml;
    };
    const std::vector<Case> cases = {
        {"set twice keeps the first place",
         [](auto& s) {
             // Name takes its place at this call. The third call changes only the value, which
             // gives Name="b" still in front of Kod.
             s->Set_Name("a");
             s->Set_Kod("1");
             s->Set_Name("b");
         },
         R"(<Sender Name="b" Kod="1"/>)"},
        {"empty value is written, not removed",
         [](auto& s) {
             // Kod stays in the element as Kod="", so setting an empty string is no way to take an
             // attribute out.
             s->Set_Kod("1");
             s->Set_Kod("");
         },
         R"(<Sender Kod=""/>)"},
        {"reading a missing attribute adds it empty",
         [](auto& s) {
             // Reading changes the element: FIO enters it here and therefore precedes Kod, which
             // is set afterwards.
             EXPECT_EQ(s->Get_FIO(), "");
             s->Set_Kod("7");
         },
         R"(<Sender FIO="" Kod="7"/>)"},
        {"set in any order, each read back",
         [](auto& s) {
             s->Set_Telephone("t");
             s->Set_E_Mail("e");
             EXPECT_EQ(s->Get_Telephone(), "t");
             EXPECT_EQ(s->Get_E_Mail(), "e");
         },
         R"(<Sender Telephone="t" E_Mail="e"/>)"},
    };
    for (const auto& c : cases) {
        // A new document for each case keeps the attributes of one case out of the next. The
        // handle of the sender alone holds the document.
        IXMLLandValuation_eDocument_Sender sender = NewLandValuation()->Get_eDocument()->Get_Sender();
        c.act(sender);
        EXPECT_EQ(Xml(sender), c.xml) << c.what;
    }
}

TEST(XmlLayer, ValuesAreEscapedAndForbiddenCharactersDropped)
{
    // Mixes markup characters, both quotes, tab, LF and CR with three characters that XML 1.0
    // forbids: U+0001, U+FFFE and the lone surrogate U+D800. The lone surrogate stands right
    // before the emoji, itself a surrogate pair, so dropping it must not damage the pair that
    // follows.
    const QString attr = QStringLiteral("x<y & \"q\" 'a' > \tT\nN\rR") + QChar(0x01) + QStringLiteral("Кадастр")
        + QChar(0xFFFE) + QChar(0xD800) + QStringLiteral("😀");
    // The same string without the three forbidden characters; everything else has to survive.
    const QString kept = QStringLiteral("x<y & \"q\" 'a' > \tT\nN\rRКадастр😀");
    IXMLinteract_entry_realty root = Newinteract_entry_realty();
    root->Set_guid(attr);
    IXMLObject object = root->Get_objects()->Add();
    object->Set_cad_number(attr);
    // The sequence ]]> may not stand as it is in XML text, so its last character has to be
    // escaped.
    object->Set_type(QStringLiteral("a]]>b"));
    const std::string xml = Xml(root);
    // One value is escaped in two ways. In the attribute the double quote, tab and LF become
    // references, since a parser would turn a raw tab or line break there into a space, and >
    // stays. In the text those three stay and > is escaped. CR is &#13; in both places, because a
    // parser would read a raw one as LF.
    EXPECT_EQ(xml,
              "<interact_entry_realty guid=\"x&lt;y &amp; &quot;q&quot; 'a' > &#9;T&#10;N&#13;RКадастр😀\">"
              "<objects><object><cad_number>x&lt;y &amp; \"q\" 'a' &gt; \tT\nN&#13;RКадастр😀</cad_number>"
              "<type>a]]&gt;b</type></object></objects></interact_entry_realty>");
    // The strict reader is asked as well because pugixml accepts some text that is not well
    // formed.
    EXPECT_EQ(StrictParseError(xml), "");
    // The getters, too, return the value without the forbidden characters.
    EXPECT_EQ(root->Get_guid(), kept);
    EXPECT_EQ(object->Get_cad_number(), kept);

    // Read back by a parser, every kept character survives, CR included.
    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_string(xml.c_str()));
    const pugi::xml_node p = parsed.document_element();
    EXPECT_EQ(QString::fromUtf8(p.attribute("guid").value()), kept);
    EXPECT_EQ(QString::fromUtf8(p.child("objects").child("object").child("cad_number").text().get()), kept);
}

TEST(XmlLayer, LengthAndStreamingAgreeWithTheText)
{
    IXMLinteract_entry_realty root = Newinteract_entry_realty();
    root->Set_guid(QStringLiteral("Ж😀&"));
    root->Get_objects()->Add()->Set_cad_number(QStringLiteral("01:02"));
    // The letter and the emoji are 2 characters, 3 UTF-16 units or 6 UTF-8 bytes, and & grows to
    // the five characters of &amp;. A length counted in other units than XML() uses, or before
    // escaping, would not match.
    EXPECT_EQ(root->XMLLength(), root->XML().size());

    QTemporaryDir dir;
    const QString path = dir.filePath("out.xml");
    // The second argument goes into the file unchanged in front of the root, its CR LF included.
    // Without it the file begins with the root element, as the next save shows.
    root->SaveXML(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + root->XMLUtf8());
    // Closed so that the same QFile can be opened again below; open() fails on an object that is
    // already open.
    file.close();

    // Saving again replaces the file and leaves no temporary file behind.
    root->Get_objects()->Add();
    root->SaveXML(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), root->XMLUtf8());
    // Hidden files are listed too, so that a leftover whose name begins with a dot would be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.xml"});

    // A new file gets the permissions of any file made here; a replaced file
    // keeps its own.
    QFile plain(dir.filePath("plain"));
    // An ordinary file made in the same folder supplies the expected permissions, since the
    // defaults depend on the settings of the process and cannot be a constant.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QFile::remove(path);
    root->SaveXML(path);
    EXPECT_EQ(QFile::permissions(path), plain.permissions());
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // Read back and not compared with the three flags set above, because QFile also reports flags
    // for the current user.
    const QFile::Permissions own = QFile::permissions(path);
    root->SaveXML(path);
    EXPECT_EQ(QFile::permissions(path), own);
}

TEST(XmlLayer, SaveToAnImpossiblePathFailsInRussianAndLeavesNothing)
{
    QTemporaryDir dir;
    // The folder "missing" does not exist, and SaveXML is expected to fail and not to make it.
    const QString path = dir.filePath("missing/out.xml");
    try {
        NewLandValuation()->SaveXML(path);
        FAIL() << "no error";
    } catch (const EXMLDocError& e) {
        // Only the start of the message is fixed here; whatever follows it is left open.
        EXPECT_TRUE(e.text.startsWith(QStringLiteral("Не удалось создать файл"))) << e.what();
    }
    EXPECT_FALSE(QFile::exists(path));
}

TEST(XmlLayer, CollectionItemsAndInsertPositions)
{
    // Positions -1, 0, n and n + 1 on a collection whose children are all items.
    IXMLObjects objects = Newinteract_entry_realty()->Get_objects();
    objects->Add()->Set_cad_number("a");
    objects->Add()->Set_cad_number("b");
    objects->Insert(0)->Set_cad_number("first");
    // Three items stand in the collection, so 3 equals the count and the insert appends.
    objects->Insert(3)->Set_cad_number("end");
    // The position -1 also means the end, so this item goes after the one named "end".
    objects->Insert(-1)->Set_cad_number("last");
    ASSERT_EQ(objects->Count(), 5);
    const char* expected[] = {"first", "a", "b", "end", "last"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(objects->Get_Item(i)->Get_cad_number(), expected[i]);

    const std::string before = Xml(objects);
    // With five items Insert accepts -1 to 5, so -2 and 6 are the nearest refused values on either
    // side. The message has to repeat the position that was asked for.
    for (int bad : {-2, 6}) {
        try {
            objects->Insert(bad);
            FAIL() << bad;
        } catch (const EListError& e) {
            EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(bad) + ")");
        }
    }
    // Reading has a narrower range than inserting, here 0 to 4: neither the count nor the -1 that
    // Insert accepts names an item.
    EXPECT_THROW(objects->Get_Item(5), EListError);
    EXPECT_THROW(objects->Get_Item(-1), EListError);
    EXPECT_EQ(Xml(objects), before); // a refused insert or read creates nothing
    EXPECT_EQ(objects->Count(), 5);
}

TEST(XmlLayer, GenericCollectionOperations)
{
    IXMLObjects objects = Newinteract_entry_realty()->Get_objects();
    for (const char* n : {"a", "b", "c", "d"})
        objects->Add()->Set_cad_number(n);
    // Takes out "b", so "c" moves to position 1. Remove below finds it there and returns the
    // position it had.
    objects->Delete(1);
    EXPECT_EQ(objects->Remove(objects->Get_Item(1)), 1); // "c"
    // The argument is a grandchild of the collection, not one of its items, so Remove answers -1
    // and takes nothing out.
    EXPECT_EQ(objects->Remove(objects->ChildNodes("object")->ChildNodes("type")), -1);
    ASSERT_EQ(objects->Count(), 2);
    // Nodes() gives a plain node, and Supports turns it into the typed handle that has the
    // accessor.
    EXPECT_EQ(Supports<TXMLObject>(objects->Nodes(1))->Get_cad_number(), "d");
    objects->Clear();
    EXPECT_EQ(objects->Count(), 0);
    // Clear empties the collection but leaves its own element in the document.
    EXPECT_EQ(Xml(objects), "<objects/>");
}

// Handles to items taken out by Delete, Remove or Clear stay safe: they hold
// the detached items, which no longer belong to the document.
TEST(XmlLayer, HandlesToTakenOutItemsStayDetached)
{
    // The document's handle is kept as well, to compare the text of the whole document with that
    // of the root at the end.
    IXMLDocument doc = TXMLDocument::Create();
    IXMLinteract_entry_realty root = Supports<TXMLinteract_entry_realty>(
        doc->GetDocBinding("interact_entry_realty", TXMLinteract_entry_realty::Info));
    IXMLObjects objects = root->Get_objects();
    // Enough items to fill many memory pages of the document.
    constexpr int count = 4000;
    for (int i = 0; i < count; ++i)
        objects->Add()->Set_cad_number(QStringLiteral("old%1").arg(i));
    // The handles are taken while all items are in place, so position and number agree: position
    // 2000 holds "old2000". They cover the first two items, the last, a child inside the last, and
    // one from the middle.
    IXMLObject deleted = objects->Get_Item(0);
    IXMLObject removed = objects->Get_Item(1);
    IXMLObject cleared = objects->Get_Item(count - 1);
    IXMLNode inner = cleared->ChildNodes("cad_number");
    IXMLObject middle = objects->Get_Item(count / 2);
    // Moves the second item to position 0, which is what the next Remove returns.
    objects->Delete(0);
    EXPECT_EQ(objects->Remove(removed), 0);
    EXPECT_EQ(objects->Remove(removed), -1); // no longer an item
    objects->Clear();
    EXPECT_EQ(middle->Get_cad_number(), QStringLiteral("old%1").arg(count / 2));
    EXPECT_EQ(inner->Text(), QStringLiteral("old%1").arg(count - 1));
    // New items may take the memory the old ones had: the handles still reach the old ones.
    for (int i = 0; i < count; ++i)
        objects->Add()->Set_cad_number(QStringLiteral("new%1").arg(i));

    // The same reads as before the refill. A handle that pointed into reused memory would now give
    // a "new" value or worse.
    EXPECT_EQ(inner->Text(), QStringLiteral("old%1").arg(count - 1));
    EXPECT_EQ(cleared->Get_cad_number(), QStringLiteral("old%1").arg(count - 1));
    EXPECT_EQ(deleted->Get_cad_number(), "old0");
    EXPECT_EQ(removed->Get_cad_number(), "old1");
    // Changing a detached item changes nothing in the document.
    const std::string before = Xml(root);
    deleted->Set_cad_number("changed");
    // ChildNodes makes a child it does not find, so this adds an element to a detached item, where
    // the line above changes an existing one.
    cleared->ChildNodes("extra")->SetText("changed");
    EXPECT_EQ(Xml(root), before);
    EXPECT_EQ(objects->Count(), count);
    // The values added after Clear begin with "new", so a single "old" in the text would mean that
    // a removed item is still attached.
    EXPECT_EQ(before.find("old"), std::string::npos);
    EXPECT_EQ(doc->XML(), "<?xml version=\"1.0\"?>" + QString::fromStdString(before));
    // Refused although the collection holds 4000 items again: what counts is whether this very
    // node is among them.
    EXPECT_EQ(objects->Remove(deleted), -1);
}

// Supports tells whether a node was bound with a given class. The children are fetched by tag
// through ChildNodes, so that the class comes from what their parent registered for the tag and
// not from a typed getter.
TEST(XmlLayer, ClassComesFromTheParentsRegistration)
{
    IXMLObject object = Newinteract_entry_realty()->Get_objects()->Add();
    // "type" under object is a text element (plain node), "category" is typed.
    EXPECT_FALSE(Supports<TXMLCategory>(object->ChildNodes("type")));
    IXMLObject_information_object info = object->Get_information_object();
    EXPECT_TRUE(Supports<TXMLCategory>(info->ChildNodes("category")));
    EXPECT_TRUE(Supports<TXMLAllowedUse>(info->ChildNodes("permitted_use")));
    // "permitted_use" under forest is a text element, not the complex type.
    EXPECT_FALSE(Supports<TXMLAllowedUse>(info->Get_forest()->ChildNodes("permitted_use")));
    // A node of one class does not convert to another of the same shape.
    EXPECT_FALSE(Supports<TXMLObjects>(info->ChildNodes("cost")));
    // A collection also answers to the general collection class; an element with fixed children
    // does not.
    EXPECT_TRUE(Supports<TXMLNodeCollection>(Newinteract_entry_realty()->Get_objects()));
    EXPECT_FALSE(Supports<TXMLNodeCollection>(info));
}

TEST(XmlLayer, EveryHandleKeepsItsDocumentAlive)
{
    // Declared outside the block, so that these two are the only handles left when it ends.
    IXMLtGroundPayment cost;
    IXMLParcels parcels;
    {
        IXMLLandValuation root = NewLandValuation();
        parcels = root->Get_Package()
                      ->Get_Federal()
                      ->Get_Cadastral_Regions()
                      ->Add()
                      ->Get_Cadastral_Districts()
                      ->Add()
                      ->Get_Parcels();
        cost = parcels->Add()->Get_Ground_Payments()->Get_CadastralCost();
    } // the root handle is gone
    // Both handles are used for writing after the root handle has gone. The text below has both
    // changes, so they still reach one shared document.
    cost->Set_Value("12.50");
    parcels->Add()->Set_CadastralNumber("01:01:0101001:2");
    EXPECT_EQ(Xml(parcels),
              R"(<Parcels><Parcel><Ground_Payments><CadastralCost Value="12.50"/></Ground_Payments>)"
              R"(</Parcel><Parcel CadastralNumber="01:01:0101001:2"/></Parcels>)");
}

TEST(XmlLayer, DocumentsAreIndependent)
{
    IXMLLandValuation a = NewLandValuation();
    IXMLLandValuation b = NewLandValuation();
    a->Get_eDocument()->Set_Version("1");
    // An eDocument would appear here if the two roots shared a tree.
    EXPECT_EQ(Xml(b), "<LandValuation/>");
    EXPECT_FALSE(a == b);
}

TEST(XmlLayer, EmptyReferenceIsAnErrorNotACrash)
{
    // A handle made without a node tests as false, and a call through it ends in EXMLDocError.
    IXMLtParcel none;
    EXPECT_FALSE(none);
    EXPECT_THROW(none->Set_CadastralNumber("1"), EXMLDocError);
}

TEST(XmlLayer, LongRunsOfSiblingsAreWrittenInOrder)
{
    // Long runs of siblings are serialised in pieces by several threads.
    IXMLLandValuation_Package_Federal_Cadastral_Regions regions
        = NewLandValuation()->Get_Package()->Get_Federal()->Get_Cadastral_Regions();
    std::string expected = "<Cadastral_Regions>";
    // Runs of 70 regions with 100 districts each give long rows of siblings on two levels. The
    // expected text is built in the same loops, so a piece joined in the wrong place shows as a
    // difference.
    for (int r = 0; r < 70; ++r) {
        IXMLtCadastral_Region region = regions->Add();
        region->Set_CadastralNumber(QString::number(r));
        IXMLtCadastral_Region_Cadastral_Districts districts = region->Get_Cadastral_Districts();
        expected += "<Cadastral_Region CadastralNumber=\"" + std::to_string(r) + "\"><Cadastral_Districts>";
        for (int d = 0; d < 100; ++d) {
            districts->Add()->Set_CadastralNumber(QString::number(d));
            expected += "<Cadastral_District CadastralNumber=\"" + std::to_string(d) + "\"/>";
        }
        expected += "</Cadastral_Districts></Cadastral_Region>";
    }
    expected += "</Cadastral_Regions>";
    EXPECT_EQ(regions->XMLUtf8(), expected);
    // The text is plain ASCII, so its size in bytes equals its length in characters.
    EXPECT_EQ(regions->XMLLength(), qint64(expected.size()));

    // The same while every thread of the program's pool is taken (the writing
    // runs as a job beside others): its workers do not wait for that pool.
    QSemaphore release;
    QThreadPool* pool = QThreadPool::globalInstance();
    // One blocking job for each thread the pool may have, so that nothing else queued there can
    // start until the semaphore is released.
    const int taken = pool->maxThreadCount();
    for (int i = 0; i < taken; ++i)
        pool->start([&release] { release.acquire(); });
    std::string written;
    // The writer gets a thread of its own outside the pool, which leaves the test free to time it.
    // The result is read only after that thread has ended.
    QThread* writer = QThread::create([&] { written = regions->XMLUtf8(); });
    writer->start();
    // The limit of 20 seconds turns a deadlock into a failed check; without it the test would
    // hang.
    const bool ended = writer->wait(20000);
    // Released before the second wait and whatever the first one returned: a writer stuck on the
    // pool can go on only when threads become free.
    release.release(taken);
    writer->wait();
    delete writer;
    // The jobs hold a reference to the local semaphore, so the function must not return before all
    // of them have ended.
    pool->waitForDone();
    EXPECT_TRUE(ended);
    EXPECT_EQ(written, expected);
}
