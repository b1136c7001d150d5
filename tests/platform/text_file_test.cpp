/*
 * Checks text files both by their raw bytes and by the lines read back, each test in a temporary
 * folder of its own. What is written is compared with exact UTF-8 bytes, so line ends are seen
 * before decoding can hide them. Reading starts from bytes laid down directly, without help from
 * the writer under test. Failures have to come as TextFileError.
 */
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// ASSERT_TRUE returns from the function it stands in, so this one has to be void, and a failed
// open ends the helper but not the test that called it.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

TEST(TextFile, WritesUtf8WithCrLfAndReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"protocol.txt"_qs);
    const QStringList lines{u"Строка 1 пропущена"_qs, QString(), u"Итого: 2"_qs};
    WriteTextLines(path, lines);
    EXPECT_EQ(readBytes(path), QString(u"Строка 1 пропущена\r\n\r\nИтого: 2\r\n"_qs).toUtf8());
    EXPECT_EQ(ReadTextLines(path), lines);

    WriteTextLines(path, {u"x\ny"_qs});
    EXPECT_EQ(readBytes(path), QByteArray("x\r\ny\r\n"));
    WriteTextFile(path, u"a\nб\r\nв\r"_qs); // replaces the earlier content
    EXPECT_EQ(readBytes(path), QString(u"a\r\nб\r\nв\r\n"_qs).toUtf8());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"protocol.txt"_qs});
}

TEST(TextFile, ReadsWindows1251WhereNotUtf8)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"list.txt"_qs);
    // "Пётр" and "№ 5" in Windows-1251; "Пё" happens to be a valid UTF-8 pair.
    writeBytes(path, QByteArray("\xCF\xB8\xF2\xF0\r\n\xB9 5\r\n"));
    // CF B8 alone would pass as UTF-8, but F2 F0 after it does not, so the whole line has to be
    // taken as Windows-1251; decoding it pair by pair would lose the first two letters.
    EXPECT_EQ(ReadTextLines(path), (QStringList{u"Пётр"_qs, u"№ 5"_qs}));
    // A UTF-8 line and a Windows-1251 line in one file; a byte-order mark is dropped.
    writeBytes(path, QByteArray("\xEF\xBB\xBF") + QString(u"Юг\n"_qs).toUtf8() + "\xDE\xE3\n");
    EXPECT_EQ(ReadTextFile(path), u"Юг\nЮг\n"_qs);
    EXPECT_TRUE(IsValidUtf8(QString(u"Ёж 😀"_qs).toUtf8()));
    EXPECT_FALSE(IsValidUtf8("\xC0\x80")); // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80")); // surrogate
}

TEST(TextFile, FailuresAreReportedInRussian)
{
    QTemporaryDir dir;
    const QString missingFolder = dir.filePath(u"нет/файл.txt"_qs);
    try {
        WriteTextLines(missingFolder, {u"x"_qs});
        FAIL() << "no error";
    } catch (const TextFileError& e) {
        EXPECT_TRUE(e.text.startsWith(u"Не удалось записать файл "_qs)) << e.what();
    }
    EXPECT_THROW(ReadTextFile(dir.filePath(u"absent.txt"_qs)), TextFileError);
}
