// The recent projects: the stored list and the menu.
#include "ShellFixture.h"

#include "shell/app/RecentProjects.h"
#include "shell/forms/Ribbon.h"

#include <QMenu>

namespace {

// Tests the recent projects in memory, in the user's registry values DBPath1 and up, and in the
// ribbon's menu. storedList reads twelve numbered values, two more than are kept, and puts "-" for
// a missing one, so a leftover beyond the end of the list shows up. The first test works on
// RecentProjects alone; the second starts the program on two prepared values and clicks the
// entries through the main window.
QStringList storedList()
{
    QStringList list;
    for (int n = 1; n <= 12; ++n) {
        bool exists = false;
        const QString value = ReadUserRegistryValue(QStringLiteral("DBPath") + QString::number(n), &exists);
        list << (exists ? value : QStringLiteral("-"));
    }
    return list;
}

} // namespace

TEST_F(ShellFixture, RecentListMovesCaseInsensitiveMatchesAndStoresTen)
{
    RecentProjects recent;
    recent.Load();
    EXPECT_TRUE(recent.Entries().isEmpty());
    for (int i = 1; i <= 12; ++i)
        recent.Save(QStringLiteral("/p/Project%1.nuva").arg(i));
    // Memory keeps every project of the run; the store the first ten.
    ASSERT_EQ(recent.Entries().size(), 12);
    EXPECT_EQ(recent.Entries().first(), QStringLiteral("/p/Project12.nuva"));
    QStringList stored = storedList();
    EXPECT_EQ(stored[0], QStringLiteral("/p/Project12.nuva"));
    // The newest comes first: index 9 is DBPath10 and holds project 12 - 9 = 3. Projects 2 and 1
    // remain in memory only.
    EXPECT_EQ(stored[9], QStringLiteral("/p/Project3.nuva"));
    EXPECT_EQ(stored[10], QStringLiteral("-"));

    // The first entry again: nothing changes.
    recent.Save(QStringLiteral("/p/Project12.nuva"));
    EXPECT_EQ(storedList(), stored);

    // The third entry spelled in other letter case moves to the top as spelled now.
    recent.Save(QStringLiteral("/P/PROJECT10.NUVA"));
    EXPECT_EQ(recent.Entries().size(), 12);
    EXPECT_EQ(recent.Entries()[0], QStringLiteral("/P/PROJECT10.NUVA"));
    EXPECT_EQ(recent.Entries()[1], QStringLiteral("/p/Project12.nuva"));
    EXPECT_EQ(recent.Entries()[2], QStringLiteral("/p/Project11.nuva"));
    EXPECT_FALSE(recent.Entries().contains(QStringLiteral("/p/Project10.nuva")));

    // A new run reads the ten stored; a list of three written over ten deletes 4..10.
    RecentProjects next;
    next.Load();
    EXPECT_EQ(next.Entries().size(), 10);
    // Removing index 3 moves the later entries up, so repeating it leaves the first three.
    while (next.Entries().size() > 3)
        next.Remove(3);
    // An empty name adds no entry; the call serves to write the shortened list.
    next.Save(QString());
    stored = storedList();
    EXPECT_EQ(stored.mid(0, 3), next.Entries());
    for (int n = 3; n < 12; ++n)
        EXPECT_EQ(stored[n], QStringLiteral("-")) << n;
}

TEST_F(ShellFixture, VanishedRecentProjectIsRemovedOnlyOnYes)
{
    const QString kept = copyTemplate(QStringLiteral("kept.nuva"));
    const QString gone = dir.filePath(QStringLiteral("gone.nuva"));
    // Both values are written before the start so that the program finds them when it loads its
    // list. The file gone.nuva is never created, which makes the first entry a vanished one.
    WriteUserRegistryValue(QStringLiteral("DBPath1"), QDir::toNativeSeparators(gone));
    WriteUserRegistryValue(QStringLiteral("DBPath2"), QDir::toNativeSeparators(kept));
    startProgram();
    ASSERT_EQ(main()->Recent().Entries().size(), 2);
    EXPECT_EQ(main()->Ribbon()->RecentMenu()->actions().size(), 2);
    EXPECT_EQ(main()->Ribbon()->RecentMenu()->actions()[0]->text(), QStringLiteral("gone.nuva"));

    answers = {IDNO};
    main()->RibbonRecentItemClick(0);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0],
              QStringLiteral("База данных \"") + QDir::toNativeSeparators(gone)
                  + QStringLiteral("\" отсутствует. Хотите удалить команду для ее открытия?"));
    EXPECT_EQ(main()->Recent().Entries().size(), 2);
    // The click must not leave the path of the missing file in the session.
    EXPECT_TRUE(backend()->State().projectFolder.isEmpty());
    EXPECT_TRUE(backend()->State().projectFileName.isEmpty());

    answers = {IDYES};
    main()->RibbonRecentItemClick(0);
    EXPECT_EQ(main()->Recent().Entries(), QStringList{QDir::toNativeSeparators(kept)});
    // The list is stored again from DBPath1 on, so the kept project moves up and its old place is
    // deleted.
    EXPECT_EQ(storedList()[0], QDir::toNativeSeparators(kept));
    EXPECT_EQ(storedList()[1], QStringLiteral("-"));
    EXPECT_EQ(main()->Ribbon()->RecentMenu()->actions().size(), 1);

    // The remaining entry opens with a login.
    scriptLogin(QStringLiteral("user"), QString());
    // Index 0 now means the kept project, since the menu was rebuilt after the removal.
    main()->RibbonRecentItemClick(0);
    EXPECT_TRUE(main()->LoggedIn);
    EXPECT_FALSE(backend()->State().isAdmin);
    EXPECT_EQ(main()->windowTitle(), QStringLiteral("НУВА-С [kept.nuva]"));
}
