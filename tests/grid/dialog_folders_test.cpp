// Where a file dialog opens when its caller names no folder.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "grid/DialogFolders.h"

TEST(DialogFolders, LastFolderOfTheKindElseTheProjectsElseHome)
{
    QTemporaryDir project, other;
    SetDialogProjectFolder(QString());
    EXPECT_EQ(DialogStart("dialogtest-a"), QDir::homePath());
    SetDialogProjectFolder(project.path());
    struct Case {
        const char* kind;
        QString proposed, expected;
    } cases[] = {
        {"dialogtest-a", "", project.path()},
        {"dialogtest-a", "Протокол.txt", QDir(project.path()).filePath("Протокол.txt")},
        {"dialogtest-a", "/tmp/x.xml", "/tmp/x.xml"}, // a named folder stands
    };
    for (const Case& c : cases)
        EXPECT_EQ(DialogStart(c.kind, c.proposed), c.expected) << c.kind;
    // A file chosen: that kind opens in its folder, the others do not.
    EXPECT_EQ(RememberDialogFile("dialogtest-a", QDir(other.path()).filePath("a.xml")),
              QDir(other.path()).filePath("a.xml"));
    EXPECT_EQ(DialogStart("dialogtest-a"), other.path());
    EXPECT_EQ(DialogStart("dialogtest-b"), project.path());
    // Nothing chosen changes nothing.
    EXPECT_EQ(RememberDialogFile("dialogtest-a", QString()), QString());
    EXPECT_EQ(DialogStart("dialogtest-a"), other.path());
    SetDialogProjectFolder(QString());
}
