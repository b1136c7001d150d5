/*
 * Checks settings kept in two files of one name, one in a machine folder and one in a user folder,
 * both temporary and made anew for each test. The machine file is written by hand and read back;
 * the user file is driven through write, read, delete and listing. Both tests also check that one
 * scope does not show in the other.
 */
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(machine.isValid() && user.isValid());
        SetRegistryFolders(machine.path(), user.path());
    }
    // Runs before the two temporary folders are destroyed with the fixture, so the paths set for
    // this test do not outlast them.
    void TearDown() override { SetRegistryFolders({}, {}); }
    QString machineFile() const { return QDir(machine.path()).filePath(u"NUVA 3.1.conf"_qs); }
    QString userFile() const { return QDir(user.path()).filePath(u"NUVA 3.1.conf"_qs); }
    QTemporaryDir machine;
    QTemporaryDir user;
};

TEST_F(RegistryTest, MachineScopeIsOnlyRead)
{
    // Starts as true, so the false below must come from the read itself.
    bool exists = true;
    EXPECT_EQ(ReadMachineRegistryValue(u"KLADRPath"_qs, &exists), QString());
    EXPECT_FALSE(exists);
    EXPECT_FALSE(QFile::exists(machineFile())); // reading creates nothing

    QFile f(machineFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[General]\nDBPath=/srv/projects/\nDBName=Region.nuva\n");
    f.close();
    EXPECT_EQ(ReadMachineRegistryValue(u"DBPath"_qs, &exists), QStringLiteral("/srv/projects/"));
    EXPECT_TRUE(exists);
    // The user scope does not fall back on machine values.
    EXPECT_EQ(ReadUserRegistryValue(u"DBPath"_qs, &exists), QString());
    EXPECT_FALSE(exists);
}

TEST_F(RegistryTest, UserScopeIsCreatedWrittenAndPruned)
{
    EXPECT_FALSE(QFile::exists(userFile()));
    ASSERT_TRUE(WriteUserRegistryValue(u"DBPath1"_qs, u"/home/u/Проект.nuva"_qs));
    ASSERT_TRUE(WriteUserRegistryValue(u"DBPath2"_qs, u"/home/u/b.nuva"_qs));
    EXPECT_TRUE(QFile::exists(userFile()));
    EXPECT_EQ(ReadUserRegistryValue(u"DBPath1"_qs), QStringLiteral("/home/u/Проект.nuva"));
    ASSERT_TRUE(DeleteUserRegistryValue(u"DBPath2"_qs));
    EXPECT_EQ(UserRegistryValueNames(), QStringList{u"DBPath1"_qs});
    EXPECT_FALSE(QFile::exists(machineFile()));
}
