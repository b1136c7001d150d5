// Every calculation stores its results through the check of
// shell/data/StoredResult.h: a file of src/ that writes a column the parts
// declare as a stored result (their statements that delete the results name
// the columns) to anything but NULL must use it.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "ProgramDomains.h"
#include "shell/data/DataModulePart.h"
#include "shell/data/Session.h"
#include "shell/data/Tdm.h"

namespace {

// The result columns of the registered parts, as "Table.Column".
QSet<QString> resultColumns()
{
    RegisterProgramDomains();
    Tdm module;
    static const QRegularExpression update(QStringLiteral("^UPDATE\\s+(\\w+)\\s+SET\\s+(.*?)(\\s+WHERE\\b|$)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cleared(QStringLiteral("(\\w+)\\s*=\\s*NULL"),
                                            QRegularExpression::CaseInsensitiveOption);
    QSet<QString> columns;
    for (const auto& part : module.parts())
        for (const StoredResults& results : part->storedResults())
            for (const QString& sql : results.deleteSql) {
                const auto m = update.match(sql.trimmed());
                if (!m.hasMatch())
                    continue;
                for (auto it = cleared.globalMatch(m.captured(2)); it.hasNext();)
                    columns << m.captured(1) + u'.' + it.next().captured(1);
            }
    return columns;
}

} // namespace

TEST(StoredResultScan, EveryResultIsStoredThroughTheFiniteCheck)
{
    const QSet<QString> columns = resultColumns();
    ASSERT_TRUE(columns.contains("Parcels.Cost") && columns.contains("Parcels.SCCost")
                && columns.contains("ZorPochvy.SCCost"))
        << QStringList(columns.values()).join(' ').toStdString();
    QSet<QString> tables, names;
    for (const QString& c : columns) {
        tables << c.section(u'.', 0, 0);
        names << c.section(u'.', 1);
    }
    // "SET Cost = ?", ", SCCost = ? / Area", a literal that starts with "SCCost = CASE ...":
    // an assignment of a result column to anything but NULL.
    const QString alternatives = QStringList(names.values()).join(u'|');
    const QRegularExpression assigns(
        QStringLiteral("(\\bSET\\s+|,\\s*|\\(\")\"?(%1)\\s*=(?!\\s*NULL\\b)").arg(alternatives));
    // The table may be a placeholder ("UPDATE %1 SET").
    const QRegularExpression updates(QStringLiteral("UPDATE\\s+(") + QStringList(tables.values()).join(u'|')
                                     + QStringLiteral("|%\\d)\\s+SET\\b"));
    static const QRegularExpression uses(QStringLiteral("\\b(NonFiniteResult|NonFiniteResultLine|ClearNonFiniteResults)\\("));
    QStringList bypassing;
    const QString root = QStringLiteral(NUVA_SOURCE_DIR "/src/");
    QDirIterator it(root, {"*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    int writers = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        if (!updates.match(text).hasMatch() || !assigns.match(text).hasMatch())
            continue;
        ++writers;
        if (!uses.match(text).hasMatch())
            bypassing << path.mid(root.size());
    }
    EXPECT_GE(writers, 5); // the kind-1, kind-3, kind-5 and kind-6 values and the soil values
    EXPECT_TRUE(bypassing.isEmpty()) << bypassing.join(' ').toStdString();
}
