// A page that is not a parcel list follows the stored rows as the lists do:
// after a write of this program or of another one it reads its rows again at
// the record it was on (found by its key, rows above it deleted), and a page
// whose statement names no table of the file reads again after any write.
#include "SegmentsPage.h"

#include "shell/Functions.h"
#include "shell/TableWrites.h"

#include <QCoreApplication>
#include <QLabel>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

struct SegmentsFixture {
    ProjectFixture p{[](sqlite3* h) {
        for (int i = 1; i <= 5; ++i)
            ExecSql(h, "INSERT INTO Segments (ID, NameVRI, CodeVRI, SegmentNo) VALUES (?, ?, ?, ?)",
                    {i, QStringLiteral("Сегмент %1").arg(i), QStringLiteral("0%1").arg(i), i});
    }};

    // What the page shows and what is stored, one row a line.
    static QStringList shown(DataSet& ds)
    {
        QStringList rows;
        const int at = ds.recNo();
        for (int i = 1; i <= ds.recordCount(); ++i) {
            ds.setRecNo(i);
            rows << ds.fieldByName(QStringLiteral("ID"))->asString() + u'|'
                    + ds.fieldByName(QStringLiteral("NameVRI"))->asString();
        }
        ds.setRecNo(at);
        return rows;
    }
    QStringList stored(const QString& table = QStringLiteral("Segments")) const
    {
        return FirstColumn(p.h(), QStringLiteral("SELECT ID || '|' || NameVRI FROM %1 ORDER BY ID").arg(table));
    }
    // Another program's statement on the file (none of this program's set-up).
    void byOtherProgram(const char* sql) const
    {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(p.path.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(other, 10000);
        EXPECT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
        sqlite3_close(other);
    }
};

// The segments page on show over the fixture's project.
struct ShownSegments : SegmentsFixture {
    SegmentsPageBase page{*p.module};
    DataSet& ds = page.ds;
    ShownSegments()
    {
        page.CreateGrid();
        page.show();
    }
};

// The segments through a temporary table of the window's connection: a
// statement that reads no table of the file.
class PickedSegmentsPage : public SegmentsPageBase {
public:
    using SegmentsPageBase::SegmentsPageBase;
    QString BaseSql() const override
    {
        return QStringLiteral("SELECT ID, NameVRI, CodeVRI, SegmentNo FROM temp.PickedSegments");
    }
};

} // namespace

TEST(TablePageFollow, AWriteElsewhereIsReadAgainAtTheRecordTheListWasOn)
{
    ShownSegments f;
    DataSet& ds = f.ds;
    const struct {
        const char* writer;
        std::function<void()> write;
    } cases[] = {
        {"this program",
         [&] {
             f.p.exec("DELETE FROM Segments WHERE ID = (SELECT min(ID) FROM Segments)");
             f.p.exec("UPDATE Segments SET NameVRI = 'Своё' WHERE ID = (SELECT max(ID) FROM Segments)");
         }},
        {"another program",
         [&] {
             f.byOtherProgram("DELETE FROM Segments WHERE ID = (SELECT min(ID) FROM Segments);"
                              "UPDATE Segments SET NameVRI = 'Чужое' WHERE ID = (SELECT max(ID) FROM Segments)");
             LookForOtherWriters(f.p.h()); // the main window's idle look
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        ASSERT_GE(ds.recordCount(), 3);
        ds.setRecNo(3);
        const QString current = ds.fieldByName(QStringLiteral("ID"))->asString();
        c.write(); // a row above the current one deleted, another renamed
        QCoreApplication::processEvents();
        EXPECT_FALSE(f.page.RowsStale());
        EXPECT_EQ(SegmentsFixture::shown(ds), f.stored());
        EXPECT_EQ(ds.fieldByName(QStringLiteral("ID"))->asString(), current);
    }

    // Hidden meanwhile: read once shown again (the show looks itself).
    f.page.hide();
    f.byOtherProgram("UPDATE Segments SET NameVRI = 'Пока скрыто'");
    QCoreApplication::processEvents();
    f.page.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(SegmentsFixture::shown(ds), f.stored());
}

// A refused edit of a row another program deleted: after the cancel the list
// is read again, as the refusal says, and the other row's new value shown.
TEST(TablePageFollow, TheCancelOfAnEditRefusedOnAGoneRowReadsTheListAgain)
{
    ShownSegments f;
    DataSet& ds = f.ds;
    ds.setRecNo(2);
    ds.edit();
    ds.fieldByName(QStringLiteral("NameVRI"))->setValue(QStringLiteral("Правка"));
    f.byOtherProgram("DELETE FROM Segments WHERE ID = 2; UPDATE Segments SET NameVRI = 'Новое' WHERE ID = 4");
    const std::optional<DatabaseError> refused = ProjectFixture::refusal(&ds);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, kRowNoLongerStored);
    ds.cancel();
    QCoreApplication::processEvents();
    EXPECT_EQ(SegmentsFixture::shown(ds), f.stored());
    EXPECT_EQ(f.p.value("SELECT count(*) FROM Segments WHERE NameVRI = 'Правка'").toInt(), 0);
}

TEST(TablePageFollow, APageWhoseStatementNamesNoTableReadsAgainAfterAnyWrite)
{
    SegmentsFixture f;
    f.p.exec("CREATE TEMP TABLE PickedSegments AS SELECT * FROM Segments");
    PickedSegmentsPage page(*f.p.module);
    page.CreateGrid();
    page.show();
    EXPECT_EQ(SegmentsFixture::shown(page.ds), f.stored(QStringLiteral("temp.PickedSegments")));
    f.p.exec("DELETE FROM temp.PickedSegments WHERE ID = 3");
    f.p.exec("UPDATE Segments SET CodeVRI = '99' WHERE ID = 1");
    QCoreApplication::processEvents();
    EXPECT_EQ(SegmentsFixture::shown(page.ds), f.stored(QStringLiteral("temp.PickedSegments")));
    EXPECT_EQ(page.ds.recordCount(), 4);
}

namespace {

// The segments through a view of the file: what the page reads is what the
// view reads now.
class ViewedSegmentsPage : public SegmentsPageBase {
public:
    using SegmentsPageBase::SegmentsPageBase;
    QString BaseSql() const override { return QStringLiteral("SELECT ID, NameVRI, CodeVRI, SegmentNo FROM ShownSegments"); }
};

// Counts the message boxes shown while it lives.
struct CountedBoxes {
    QStringList texts;
    CountedBoxes()
    {
        SetMessageBoxHandler([this](const QString& text, int) {
            texts << text;
            return IDOK;
        });
    }
    ~CountedBoxes() { SetMessageBoxHandler({}); }
};

} // namespace

// A view the page reads redefined to read another table (by this program or
// another one): the writes of that table are followed from then on.
TEST(TablePageFollow, AViewRedefinedToReadAnotherTableIsFollowedThereafter)
{
    const char* redefine = "DROP VIEW ShownSegments; CREATE VIEW ShownSegments AS SELECT * FROM OtherSegments";
    for (const bool otherProgram : {false, true}) {
        SCOPED_TRACE(otherProgram ? "another program" : "this program");
        SegmentsFixture f;
        f.p.exec("CREATE TABLE OtherSegments AS SELECT ID, 'Другой ' || NameVRI AS NameVRI, CodeVRI, SegmentNo "
                 "FROM Segments");
        f.p.exec("CREATE VIEW ShownSegments AS SELECT * FROM Segments");
        ViewedSegmentsPage page(*f.p.module);
        page.CreateGrid();
        page.show();
        // What the view reads is known to the page before it changes.
        f.p.exec("UPDATE Segments SET NameVRI = 'Первое' WHERE ID = 1");
        QCoreApplication::processEvents();
        ASSERT_EQ(SegmentsFixture::shown(page.ds), f.stored());
        if (otherProgram) {
            f.byOtherProgram(redefine);
            LookForOtherWriters(f.p.h());
        } else {
            for (const QString& statement : QString::fromLatin1(redefine).split(u';'))
                f.p.exec(statement);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(SegmentsFixture::shown(page.ds), f.stored(QStringLiteral("OtherSegments")));
        // A write of the table the view reads now, named by this program's commit.
        f.p.exec("UPDATE OtherSegments SET NameVRI = 'Новое' WHERE ID = 2");
        QCoreApplication::processEvents();
        EXPECT_FALSE(page.RowsStale());
        EXPECT_EQ(SegmentsFixture::shown(page.ds), f.stored(QStringLiteral("OtherSegments")));
    }
}

// The table a page reads dropped by another program: the page is emptied
// and says so, with no message box over whatever window is in use; made
// again, its rows are read at the next write.
TEST(TablePageFollow, ATableDroppedElsewhereEmptiesThePageAndSaysWhyWithoutABox)
{
    SegmentsFixture f;
    f.p.exec("CREATE TABLE OtherSegments AS SELECT * FROM Segments");
    f.p.exec("CREATE VIEW ShownSegments AS SELECT * FROM OtherSegments");
    ViewedSegmentsPage page(*f.p.module);
    page.CreateGrid();
    page.show();
    CountedBoxes boxes;
    f.byOtherProgram("DROP VIEW ShownSegments");
    LookForOtherWriters(f.p.h());
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'\n').toStdString();
    EXPECT_FALSE(page.ds.isActive());
    const auto* notice = page.findChild<QLabel*>(QStringLiteral("lbFollowNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains(QStringLiteral("нет таблицы ShownSegments"))) << notice->text().toStdString();

    f.byOtherProgram("CREATE VIEW ShownSegments AS SELECT * FROM OtherSegments");
    LookForOtherWriters(f.p.h());
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(SegmentsFixture::shown(page.ds), f.stored(QStringLiteral("OtherSegments")));
}
