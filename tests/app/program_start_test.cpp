// The start of the program: a start that fails ends it with a non-zero exit
// status and a Russian message naming what is wrong.
#include "ProgramStart.h"
#include "ShellFixture.h"
#include "TemplateFaults.h"

#include "shell/app/DataModuleBackend.h"
#include "shell/kladr/DataModeKLADR.h"

#include <sys/stat.h>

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

    // A named pipe under the classifier's name is called what it is, not
    // a missing file, and the start does not wait on it.
    ASSERT_TRUE(QFile::remove(kladr.fileName()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(kladr.fileName()).constData(), 0600), 0);
    EXPECT_NE(start(), 0);
    EXPECT_EQ(messages, QStringList{KLADROpenFailureMessage(kladr.fileName())});
    EXPECT_TRUE(messages.value(0).contains(QStringLiteral("(это именованный канал, а не обычный файл)")))
        << messages.value(0).toStdString();

    // Anything else that reaches the top (the files beside the program sound).
    ASSERT_TRUE(QFile::remove(kladr.fileName()));
    ASSERT_TRUE(QFile::copy(QDir(programDir()).filePath(QStringLiteral("KLADR.mdb")), kladr.fileName()));
    ASSERT_TRUE(QFile::copy(templatePath(), QDir(program).filePath(QStringLiteral("Kadastr.mdb"))));
    // (a data module that fails while the windows are wired to it)
    struct FailingBackend : DataModuleBackend {
        void SetAddressLookup(std::function<QString(const QString&)>) override { throw 42; }
    };
    EXPECT_NE(start(std::make_unique<FailingBackend>()), 0);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Программа не может начать работу: непредвиденная внутренняя ошибка.")});
}

// The template is checked at the start as the classifier is: a fault of it
// (missing, no regular file, empty, no database, cut short) is told in
// Russian naming the file and the fault, nothing is written, and the
// program starts all the same: only «Создать» needs the template. (What only
// a read of the whole would find is left to «Создать»: the start reads no
// more than the header.)
TEST_F(ShellFixture, TheStartChecksTheTemplate)
{
    const QString program = dir.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QFile::copy(QDir(programDir()).filePath(QStringLiteral("KLADR.mdb")),
                            QDir(program).filePath(QStringLiteral("KLADR.mdb"))));
    const QString templ = QDir(program).filePath(QStringLiteral("Kadastr.mdb"));
    for (const TemplateFault& c : TemplateFaults(templatePath())) {
        QFile::remove(templ);
        QDir().rmdir(templ);
        c.make(templ);
        const QStringList before = QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        messages.clear();
        StartUpOptions options;
        options.programDir = program;
        objects = CreateProgramObjects(std::move(options));
        EXPECT_FALSE(objects->terminateRequested) << c.what;
        if (!c.seenAtStart)
            EXPECT_TRUE(messages.isEmpty()) << c.what << ": " << messages.join(u'|').toStdString();
        else
            EXPECT_EQ(messages, QStringList(QStringLiteral("Шаблон базы данных %1 не годится для нового проекта: %2.")
                                                .arg(QDir::toNativeSeparators(templ), c.fault)))
                << c.what;
        EXPECT_EQ(QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before) << c.what;
        objects.reset();
    }
}
