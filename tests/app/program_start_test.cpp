// The start of the program: a start that fails ends it with a non-zero exit
// status and a Russian message naming what is wrong.
#include "ProgramStart.h"
#include "ShellFixture.h"

#include "shell/app/DataModuleBackend.h"
#include "shell/kladr/DataModeKLADR.h"

TEST_F(ShellFixture, AFailedStartExitsNonZeroWithItsReason)
{
    const QString program = dir.filePath(QStringLiteral("a/b/c/d/program"));
    ASSERT_TRUE(QDir().mkpath(program));
    const auto start = [&](std::unique_ptr<ProjectBackend> backend = {}) {
        messages.clear();
        StartUpOptions options;
        options.programDir = program;
        options.backend = std::move(backend);
        return StartProgram(std::move(options));
    };
    // No classifier.
    EXPECT_NE(start(), 0);
    EXPECT_EQ(messages, QStringList{KLADRMissingFileMessage()});

    // A classifier that is no database.
    QFile kladr(QDir(program).filePath(QStringLiteral("KLADR.mdb")));
    ASSERT_TRUE(kladr.open(QIODevice::WriteOnly));
    kladr.write("not a database");
    kladr.close();
    EXPECT_NE(start(), 0);
    EXPECT_EQ(messages, QStringList{KLADROpenFailureMessage(kladr.fileName())});

    // Anything else that reaches the top.
    ASSERT_TRUE(QFile::remove(kladr.fileName()));
    ASSERT_TRUE(QFile::copy(QDir(programDir()).filePath(QStringLiteral("KLADR.mdb")), kladr.fileName()));
    // (a data module that fails while the windows are wired to it)
    struct FailingBackend : DataModuleBackend {
        void SetAddressLookup(std::function<QString(const QString&)>) override { throw 42; }
    };
    EXPECT_NE(start(std::make_unique<FailingBackend>()), 0);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Программа не может начать работу: непредвиденная внутренняя ошибка.")});
}
