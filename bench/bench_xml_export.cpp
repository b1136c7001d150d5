// The register XML export of the 1,000,000-parcel project: LandValuation by
// cadastral blocks (the usual choice), from the query to the last file
// closed, against the same statement of the cost chain read to its end in the
// same run.
//
// Prints: xml_export_ms, xml_export_baseline_ms, xml_export_ratio, parcels,
// files, max_file_chars (UTF-16 characters of the largest document, the
// declaration excluded), peak_rss_mb.
// Usage: bench_xml_export [folder]: with a folder the files are left there.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

#include "BenchDomains.h"
#include "ProjectGenerator.h"
#include "parcels/CostChain.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "xml_exchange/export/RegisterExport.h"

namespace {

double baselineMs(const QSqlDatabase& conn)
{
    QString warning;
    const QString sql = RegisterExportSelect(ReadCostChainSettings(conn, warning));
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(SqliteHandle(conn), sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK) {
        std::printf("error=%s\n", sqlite3_errmsg(SqliteHandle(conn)));
        return -1;
    }
    long long rows = 0;
    double sum = 0;
    const int columns = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c)
            sum += sqlite3_column_bytes(s, c) + sqlite3_column_double(s, c);
        ++rows;
    }
    sqlite3_finalize(s);
    if (rows == 0)
        std::printf("error=no rows (%g)\n", sum);
    return double(t.nsecsElapsed()) / 1e6;
}

qint64 utf16Chars(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = f.readAll();
    qint64 n = 0;
    const qsizetype start = bytes.indexOf("\r\n") + 2;
    for (qsizetype i = start; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        n += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    QCoreApplication app(argc, argv);
    const QString path = bench::GeneratedProject();
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).absolutePath() : temporary.path();
    QDir().mkpath(folder);
    QSqlDatabase conn = OpenConnection(path, QStringLiteral("bench_xml_export"), OpenMode::ReadOnly);

    baselineMs(conn); // warm the file cache
    const double baseMs = baselineMs(conn);

    RegisterExportInput in;
    in.mode = RegisterExportMode::LandValuationByBlocks;
    in.requisites.documentDate = QDate(2026, 1, 1);
    in.requisites.senderName = QStringLiteral("ГБУ \"Центр кадастровой оценки\"");
    in.requisites.recipientKod = QStringLiteral("123456789012");
    in.dateMask = QStringLiteral("ГГГГ-ММ-ДД");
    in.naming.folder = folder;
    in.naming.sender = in.requisites.senderName;
    in.naming.recipient = in.requisites.recipientKod;
    in.naming.date = QDate(2026, 12, 12);
    QElapsedTimer t;
    t.start();
    Feedback feedback; // as under the progress window
    const RegisterExportResult r = RunRegisterExport(conn, in, &feedback);
    const double exportMs = double(t.nsecsElapsed()) / 1e6;
    if (r.Failed())
        std::printf("error=%s\n", r.error.toUtf8().constData());

    qint64 maxChars = 0;
    for (const QString& f : r.files)
        maxChars = std::max(maxChars, utf16Chars(f));
    std::printf("xml_export_ms=%.1f\n", exportMs);
    std::printf("xml_export_baseline_ms=%.1f\n", baseMs);
    std::printf("xml_export_ratio=%.2f\n", exportMs / baseMs);
    std::printf("parcels=%d\n", r.written);
    std::printf("files=%lld\n", static_cast<long long>(r.files.size()));
    std::printf("max_file_chars=%lld\n", static_cast<long long>(maxChars));
    std::printf("peak_rss_mb=%.0f\n", bench::PeakRssMb());
    conn = QSqlDatabase();
    CloseConnection(QStringLiteral("bench_xml_export"));
    return r.Failed() ? 1 : 0;
}
