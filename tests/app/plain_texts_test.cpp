// Every text the program's windows show is shown as typed: a scan of src/
// finds each place that makes a widget able to draw markup (a label, a
// message box, an input box, a tip, a rich text view) and fails on one that
// does not make it plain. A label is made by PlainLabel, or states that it
// is rich (then only the program's own words, or escaped ones, go in); the
// one message box says plain text; a tip's text is a literal, an escaped
// screen tip or goes through PlainTip.
#include "SourceCode.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

struct Source {
    QString path; // from the source folder
    QString code; // comments and literals blanked
};

std::vector<Source> programSources()
{
    const QDir root(QStringLiteral(NUVA_SOURCE_DIR));
    std::vector<Source> out;
    for (const char* sub : {"src", "app"}) {
        QDirIterator it(root.filePath(QString::fromLatin1(sub)), {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                out.push_back({root.relativeFilePath(f.fileName()), CodeOf(QString::fromUtf8(f.readAll()))});
        }
    }
    return out;
}

int lineAt(const QString& code, qsizetype at)
{
    return int(code.left(at).count(u'\n')) + 1;
}

// The arguments of the call whose '(' is at `open`, split at its own commas.
QStringList argumentsAt(const QString& code, qsizetype open)
{
    QStringList out;
    int depth = 0;
    qsizetype from = open + 1;
    for (qsizetype i = open; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'(' || c == u'[' || c == u'{')
            ++depth;
        else if (c == u')' || c == u']' || c == u'}') {
            if (--depth == 0) {
                out << code.mid(from, i - from).trimmed();
                break;
            }
        } else if (c == u',' && depth == 1) {
            out << code.mid(from, i - from).trimmed();
            from = i + 1;
        }
    }
    return out;
}

} // namespace

TEST(PlainTexts, EveryPlaceThatCouldDrawMarkupShowsTheTextAsTyped)
{
    const std::vector<Source> sources = programSources();
    ASSERT_GT(sources.size(), 100u);
    const QRegularExpression label(
        QStringLiteral(R"(\bnew\s+QLabel\s*\(|\bQLabel\s+\w+\s*[({;]|:\s*public\s+QLabel\b)"));
    const QRegularExpression richViews(QStringLiteral(
        R"(\bQTextEdit\b|\bQTextBrowser\b|\bsetHtml\s*\(|\bappendHtml\s*\(|\binsertHtml\s*\(|Qt::AutoText)"));
    const QRegularExpression tip(QStringLiteral(R"(\b(setToolTip|QToolTip::showText)\s*\()"));
    const QRegularExpression plainTipText(
        QStringLiteral(R"(^(QStringLiteral\s*\(|QString\s*\(\s*\)$|PlainTip\s*\(|ScreenTipText\s*\())"));
    // A chart draws its titles, categories and labels as markup: a text
    // that is not the program's own literal goes through ChartText(s).
    const QRegularExpression chartText(
        QStringLiteral(R"(\b(setTitle|setTitleText|setLabel)\s*\(|\bnew\s+QBarSet\s*\()"));
    const QRegularExpression chartTextGiven(
        QStringLiteral(R"(^(\w+\s*\?\s*)?QStringLiteral\s*\([^()]*\)(\s*:\s*QStringLiteral\s*\([^()]*\))?$|^QString\s*\(\s*\)$|^ChartText\s*\()"));
    const QRegularExpression textAxis(QStringLiteral(R"((\w+)\s*=\s*new\s+(QBarCategoryAxis|QPieSeries)\b)"));
    int labels = 0, tips = 0, boxes = 0, charts = 0;
    for (const Source& s : sources) {
        const std::string where = s.path.toStdString();
        if (s.path == QLatin1String("src/grid/gui/PlainText.cpp"))
            continue; // where the plain labels are made
        for (auto m = label.globalMatch(s.code); m.hasNext();) {
            const auto hit = m.next();
            ++labels;
            // A label made otherwise is rich on purpose, and says so at once.
            const QString after = s.code.mid(hit.capturedEnd(), 200);
            EXPECT_TRUE(hit.captured().startsWith(QLatin1String("new"))
                        && after.contains(QLatin1String("setTextFormat(Qt::RichText)")))
                << where << ":" << lineAt(s.code, hit.capturedStart()) << ": a label not made by PlainLabel";
        }
        for (auto m = richViews.globalMatch(s.code); m.hasNext();) {
            const auto hit = m.next();
            ADD_FAILURE() << where << ":" << lineAt(s.code, hit.capturedStart()) << ": " << hit.captured().toStdString()
                          << " draws markup: show the text in a plain view";
        }
        for (auto m = tip.globalMatch(s.code); m.hasNext();) {
            const auto hit = m.next();
            const QStringList args = argumentsAt(s.code, hit.capturedEnd() - 1);
            const int textAt = hit.captured(1) == QLatin1String("setToolTip") ? 0 : 1;
            if (args.size() <= textAt)
                continue; // a declaration, not a call
            ++tips;
            EXPECT_TRUE(plainTipText.match(args[textAt]).hasMatch())
                << where << ":" << lineAt(s.code, hit.capturedStart()) << ": the tip " << args[textAt].toStdString()
                << " may draw markup: give it through PlainTip";
        }
        if (s.code.contains(QRegularExpression(QStringLiteral(R"(\bQ(Chart|BarSet|PieSeries)\b)")))) {
            ++charts;
            for (auto m = chartText.globalMatch(s.code); m.hasNext();) {
                const auto hit = m.next();
                const QStringList args = argumentsAt(s.code, hit.capturedEnd() - 1);
                if (args.isEmpty())
                    continue;
                EXPECT_TRUE(chartTextGiven.match(args[0]).hasMatch())
                    << where << ":" << lineAt(s.code, hit.capturedStart()) << ": the chart's text "
                    << args[0].toStdString() << " is drawn as markup: give it through ChartText";
            }
            for (auto m = textAxis.globalMatch(s.code); m.hasNext();) {
                const auto hit = m.next();
                const QRegularExpression append(QStringLiteral(R"(\b%1->append\s*\()").arg(hit.captured(1)));
                for (auto a = append.globalMatch(s.code, hit.capturedEnd()); a.hasNext();) {
                    const auto call = a.next();
                    const QStringList args = argumentsAt(s.code, call.capturedEnd() - 1);
                    EXPECT_TRUE(!args.isEmpty() && args[0].startsWith(QLatin1String("ChartText")))
                        << where << ":" << lineAt(s.code, call.capturedStart()) << ": the "
                        << hit.captured(2).toStdString() << "'s texts are drawn as markup: give them through ChartTexts";
                }
            }
        }
        if (s.code.contains(QRegularExpression(QStringLiteral(R"(\bQMessageBox\b)")))) {
            ++boxes;
            EXPECT_EQ(where, "src/shell/gui/forms/MessageBoxes.cpp") << ": a message box besides ShowMessageBox's";
            EXPECT_TRUE(s.code.contains(QLatin1String("setTextFormat(Qt::PlainText)"))) << where;
        }
        if (s.code.contains(QRegularExpression(QStringLiteral(R"(\bQInputDialog\s+\w+)")))) {
            ++boxes;
            EXPECT_TRUE(s.code.contains(QLatin1String("setTextFormat(Qt::PlainText)")))
                << where << ": an input box whose prompt may draw markup";
        }
    }
    // The scan found what it looks for.
    EXPECT_GT(charts, 4);
    EXPECT_GT(labels, 0);
    EXPECT_GT(tips, 10);
    EXPECT_EQ(boxes, 2);
}
