#pragma once
// Templates of a project with a fault, for the tests of «Создать» and of the
// start that checks the template.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

// A template with a fault, made at a path: what its refusal says of it.
// seenAtStart: the start's look (what the name holds, its length, its
// header) finds it; the others only SQLite's check of a whole copy.
struct TemplateFault {
    const char* what;
    std::function<void(const QString& templ)> make;
    QString fault;
    bool seenAtStart = true;
};
inline std::vector<TemplateFault> TemplateFaults(const QString& soundTemplate)
{
    QFile sound(soundTemplate);
    EXPECT_TRUE(sound.open(QIODevice::ReadOnly));
    const QByteArray bytes = sound.readAll();
    const auto writing = [](const QByteArray& content) {
        return [content](const QString& templ) {
            QFile f(templ);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        };
    };
    // Every b-tree page's kind byte spoilt: header and length stay sound.
    QByteArray damaged = bytes;
    const int pageSize = (uchar(bytes[16]) << 8) | uchar(bytes[17]);
    for (qsizetype page = pageSize; page < damaged.size(); page += pageSize)
        damaged[page] = char(0x55);
    // Cut at a page boundary (the header's length in pages then tells), and
    // cut off one in write-ahead-log mode (whose header has no length).
    const qsizetype pages = bytes.size() / pageSize;
    QByteArray walCut = bytes.left(pageSize * (pages / 2) + 100);
    walCut[18] = walCut[19] = char(2);
    return {
        {"missing", [](const QString&) {}, QStringLiteral("файл отсутствует")},
        {"a named pipe",
         [](const QString& templ) { ASSERT_EQ(::mkfifo(QFile::encodeName(templ).constData(), 0600), 0); },
         QStringLiteral("это именованный канал, а не обычный файл")},
        {"a folder", [](const QString& templ) { ASSERT_TRUE(QDir().mkdir(templ)); },
         QStringLiteral("это папка, а не обычный файл")},
        {"empty", writing({}), QStringLiteral("файл пуст")},
        {"no database", writing("name;value\n"), QStringLiteral("в файле нет базы данных SQLite")},
        {"cut short", writing(bytes.left(bytes.size() / 2)),
         QStringLiteral("файл неполон или испорчен: его длина не та, что записана в заголовке базы данных")},
        {"cut at a page boundary", writing(bytes.left(pageSize * (pages / 2))),
         QStringLiteral("файл неполон или испорчен: его длина не та, что записана в заголовке базы данных")},
        {"cut off a page boundary, with a write-ahead log", writing(walCut),
         QStringLiteral("файл неполон или испорчен: его длина не та, что записана в заголовке базы данных")},
        {"damaged inside", writing(damaged), QStringLiteral("файл повреждён ("), false},
        {"sound", writing(bytes), QString(), false},
    };
}

