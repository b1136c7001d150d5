// The command-line fit: key=value lines with 17 significant digits on a
// certified data set, and a message with a non-zero exit when the fit is
// refused or the file is wrong.
#include "NistStrd.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace {

struct ToolRun {
    int code = -1;
    QString out, err;
};

ToolRun fitCsv(const QString& text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data.csv");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
    f.close();
    QProcess p;
    p.start(QDir(QCoreApplication::applicationDirPath()).filePath("fit_csv"), {path});
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QString text(const QString& out, const QString& name)
{
    for (const QString& line : out.split(u'\n'))
        if (line.startsWith(name + u'='))
            return line.mid(name.size() + 1);
    return {};
}

double key(const QString& out, const QString& name)
{
    const QString t = text(out, name);
    return t.isEmpty() ? std::nan("") : t.toDouble();
}

} // namespace

TEST(FitCsv, PrintsTheFitOfLongley)
{
    const CertifiedSet s = NistLinearSets().front();
    QString text = "y,x1,x2,x3,x4,x5,x6\n";
    for (std::size_t r = 0; r < s.y.size(); ++r) {
        text += QString::number(s.y[r], 'g', 17);
        for (const auto& c : s.x)
            text += u',' + QString::number(c[r], 'g', 17);
        text += u'\n';
    }
    const ToolRun run = fitCsv(text);
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_NEAR(key(run.out, "b1") / s.coef[1], 1, 1e-9);
    EXPECT_NEAR(key(run.out, "sd6") / s.sd[6], 1, 1e-9);
    EXPECT_NEAR(key(run.out, "sdres") / s.residualSd, 1, 1e-9);
    EXPECT_NEAR(key(run.out, "r2"), s.rSquared, 1e-12);
    EXPECT_NEAR(key(run.out, "f") / 330.285339234588, 1, 1e-9);
    EXPECT_TRUE(run.out.contains(QRegularExpression("b0=-3482258\\.\\d{10}")));
}

TEST(FitCsv, RefusesADegenerateFitAndABadFile)
{
    ToolRun run = fitCsv("y,x,z\n5,1,2\n8,2,4\n11,3,6\n12,4,8\n");
    EXPECT_NE(run.code, 0);
    EXPECT_TRUE(run.err.contains("модель не построена"));
    EXPECT_TRUE(run.out.isEmpty());
    run = fitCsv("y,x\n5,1\n8,два\n");
    EXPECT_NE(run.code, 0);
    EXPECT_TRUE(run.err.contains("не является числом"));
    // Values no fit can take are refused with their own reason.
    const struct {
        const char* file;
        const char* reason;
    } unusable[] = {
        {"y,x\n5,1\nnan,2\n7,3\n", "строка 3, поле 1: \"nan\" не является конечным числом"},
        {"y,x\n5,1\n6,inf\n7,3\n", "строка 3, поле 2: \"inf\" не является конечным числом"},
        {"y,x\n5,1\n6,2\n7,1e308\n", "строка 4, поле 2: значение 1e308 слишком велико по модулю"},
        {"y,x\n-1e308,1\n6,2\n7,3\n", "строка 2, поле 1: значение -1e308 слишком велико по модулю"},
        // Every spelling of a value that is no finite number is told alike.
        {"y,x\n5,1\n6,-Infinity\n7,3\n", "строка 3, поле 2: \"-Infinity\" не является конечным числом"},
        {"y,x\n5,1\n6,1e999\n7,3\n", "строка 3, поле 2: \"1e999\" не является конечным числом"},
        {"y,x\n5,1\n-1E400,2\n7,3\n", "строка 3, поле 1: \"-1E400\" не является конечным числом"},
        // The bounds, just past them.
        {"y,x\n5,1\n6,1.0000000000000002e150\n7,3\n",
         "строка 3, поле 2: значение 1.0000000000000002e150 слишком велико по модулю"},
        {"y,x\n5,1\n9.9999999999999e-301,2\n7,3\n",
         "строка 3, поле 1: значение 9.9999999999999e-301 слишком мало по модулю"},
        {"y,x\n5,1\n1e-999,2\n7,3\n", "строка 3, поле 1: значение 1e-999 слишком мало по модулю"},
        {"y,x\n5,1e-151\n6,2e-151\n7,0\n", "поле 2: значения фактора слишком малы по модулю"},
        // Control characters are shown, and a NUL byte does not cut the line.
        {"y,x\n5,1\n6,2\x01\n7,3\n", "строка 3, поле 2: \"2\\x01\" не является числом"},
    };
    for (const auto& c : unusable) {
        run = fitCsv(QString::fromUtf8(c.file));
        EXPECT_EQ(run.code, 1) << c.file;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.reason))) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("линейно зависимы")) << c.file;
    }
}

TEST(FitCsv, UndefinedFiguresArePrintedAsNan)
{
    // Fewer observations than coefficients + 1: no residual degree of
    // freedom, refused with the counts.
    for (const auto& [file, counts] :
         {std::pair{"y,x\n0.3,0.7\n1.9,2.3\n", "наблюдений 2 при 2 коэффициентах, нужно не меньше 3"},
          std::pair{"y,x,z\n0.3,0.7,1\n1.9,2.3,5\n4,1,2\n", "наблюдений 3 при 3 коэффициентах, нужно не меньше 4"},
          std::pair{"y,x\n0.3,0.7\n", "наблюдений 1 при 2 коэффициентах, нужно не меньше 3"}}) {
        const ToolRun refused = fitCsv(QString::fromUtf8(file));
        EXPECT_EQ(refused.code, 1) << file;
        EXPECT_TRUE(refused.err.contains(QString::fromUtf8(counts))) << refused.err.toStdString();
        EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
    }
    ToolRun run = fitCsv("y,x\n0.3,0.7\n1.9,2.3\n2.2,3\n");
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // An exact fit: residuals that are rounding, deviations 0, no F.
    run = fitCsv("y,x\n0.97,0.7\n2.53,1.9\n3.05,2.3\n4.09,3.1\n6.43,4.9\n");
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_NEAR(key(run.out, "b1"), 1.3, 1e-12);
    for (const char* name : {"sd0", "sd1", "sdres"})
        EXPECT_EQ(text(run.out, name), "0") << name;
    EXPECT_EQ(text(run.out, "f"), "nan");
    // Constant prices explain nothing: R-squared is undefined, also when
    // their mean is not exact in binary.
    for (const char* file : {"y,x\n0.1,1\n0.1,2\n0.1,3\n0.1,4\n0.1,5\n0.1,6\n0.1,7\n",
                             "y,x\n5,1\n5,2\n5,4\n5,8\n"}) {
        run = fitCsv(QString::fromUtf8(file));
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_EQ(text(run.out, "r2"), "nan") << file;
    }
}

// A NUL byte inside a field: the message goes on past it.
TEST(FitCsv, ANulByteDoesNotCutTheMessage)
{
    ToolRun run = fitCsv(QStringLiteral("y,x\n5,1\n6,2") + QChar(0) + QStringLiteral("z\n7,3\n"));
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("строка 3, поле 2: \"2\\x00z\" не является числом")))
        << run.err.toStdString();
}

// Values at the bounds are taken; prices far below 1 give the figures of the
// same prices in units, times the scale (the sums of squares do not vanish).
TEST(FitCsv, ValuesAtTheBoundsAndTinyPricesAreFitted)
{
    ToolRun run = fitCsv("y,x\n5,1\n6,1e150\n7,-1e150\n8,3\n");
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    run = fitCsv("y,x\n5,1\n1e-300,2\n7,3\n");
    EXPECT_EQ(run.code, 0) << run.err.toStdString();

    const double y[] = {0.97, 2.61, 2.98, 4.19, 6.44, 7.02};
    const double x[] = {0.7, 1.9, 2.3, 3.1, 4.9, 5.3};
    const auto file = [&](double scale) {
        QString text = "y,x\n";
        for (int r = 0; r < 6; ++r)
            text += QString::number(y[r] * scale, 'g', 17) + u',' + QString::number(x[r], 'g', 17) + u'\n';
        return text;
    };
    const ToolRun units = fitCsv(file(1));
    ASSERT_EQ(units.code, 0) << units.err.toStdString();
    for (const double scale : {1e-160, 1e-200, 1e-250}) {
        SCOPED_TRACE(scale);
        run = fitCsv(file(scale));
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        for (const char* name : {"b0", "b1", "sd0", "sd1", "sdres"})
            EXPECT_NEAR(key(run.out, name) / (key(units.out, name) * scale), 1, 1e-12) << name;
        for (const char* name : {"r2", "f"})
            EXPECT_NEAR(key(run.out, name) / key(units.out, name), 1, 1e-12) << name;
    }
}

// Prices of a spread far below their size keep their residuals (fitted as
// the same prices less their level, which is exact here), and a factor
// scaled by s gives its coefficient and deviation over s and the other
// figures as they were.
TEST(FitCsv, PricesOfATinySpreadAndScaledFactorsKeepTheirFigures)
{
    const double x[] = {0.7, 1.9, 2.3, 3.1, 4.9, 5.3, 6.2};
    const double e[] = {1.3e-9, 3.9e-9, 4.4e-9, 6.5e-9, 9.6e-9, 10.9e-9, 12.2e-9};
    const auto file = [&](double level, double scale) {
        QString text = "y,x\n";
        for (int r = 0; r < 7; ++r)
            text += QString::number(level + e[r], 'g', 17) + u',' + QString::number(x[r] * scale, 'g', 17) + u'\n';
        return text;
    };
    const ToolRun bare = fitCsv(file(0, 1));
    ASSERT_EQ(bare.code, 0) << bare.err.toStdString();
    ASSERT_GT(key(bare.out, "r2"), 0.99);
    ASSERT_LT(key(bare.out, "r2"), 1);
    // The level's prices: 1e6 + e as doubles, whose differences from 1e6
    // are exact; the bare fit of those differences is the reference.
    QString shifted = "y,x\n";
    for (int r = 0; r < 7; ++r)
        shifted += QString::number((1e6 + e[r]) - 1e6, 'g', 17) + u',' + QString::number(x[r], 'g', 17) + u'\n';
    const ToolRun reference = fitCsv(shifted);
    ASSERT_EQ(reference.code, 0) << reference.err.toStdString();
    const ToolRun level = fitCsv(file(1e6, 1));
    ASSERT_EQ(level.code, 0) << level.err.toStdString();
    for (const char* name : {"b1", "sd0", "sd1", "sdres", "r2", "f"})
        EXPECT_NEAR(key(level.out, name) / key(reference.out, name), 1, 1e-9) << name;
    EXPECT_NEAR(key(level.out, "b0") - 1e6, key(reference.out, "b0"), 1.2e-10);

    for (const double scale : {1e-140, 1e-3, 1e3, 1e140}) {
        SCOPED_TRACE(scale);
        const ToolRun run = fitCsv(file(1e6, scale));
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        for (const char* name : {"b1", "sd1"})
            EXPECT_NEAR(key(run.out, name) * scale / key(level.out, name), 1, 1e-9) << name;
        for (const char* name : {"sd0", "sdres", "r2", "f"})
            EXPECT_NEAR(key(run.out, name) / key(level.out, name), 1, 1e-9) << name;
        EXPECT_NEAR(key(run.out, "b0") - 1e6, key(level.out, "b0") - 1e6, 1.2e-10);
    }
}

// The tool opens its file as the program opens a file a user names: a named
// pipe without a writer, a device and a folder are refused at once naming
// what they are, and a file longer than the tool reads is refused by its
// length, not read until memory runs out.
TEST(FitCsv, ReadsOnlyARegularFileWithinItsBound)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString device = dir.filePath("zero.csv");
    ASSERT_TRUE(QFile::link("/dev/zero", device));
    const QString folder = dir.filePath("folder.csv");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.csv"));
    const QString giant = dir.filePath("giant.csv");
    {
        QFile f(giant);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(256) * 1024 * 1024 + 1)); // sparse
    }
    const struct {
        QString path;
        QString said;
    } cases[] = {
        {pipe, "именованный канал, а не обычный файл"},
        {device, "символьное устройство, а не обычный файл"},
        {folder, "папка, а не обычный файл"},
        {giant, "длиной 268435457 байт не читается: наибольшая длина — 268435456 байт"},
    };
    for (const auto& c : cases) {
        QProcess p;
        p.start(QDir(QCoreApplication::applicationDirPath()).filePath("fit_csv"), {c.path});
        // A generous bound: it catches a wait for good, it does not time.
        ASSERT_TRUE(p.waitForFinished(20000)) << c.path.toStdString();
        EXPECT_EQ(p.exitCode(), 1) << c.path.toStdString();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(c.said) && err.contains(c.path)) << err.toStdString();
    }
}
