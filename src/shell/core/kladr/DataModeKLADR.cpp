#include "shell/kladr/DataModeKLADR.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <sqlite3.h>

#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/kladr/KladrCodes.h"

namespace {

// A name followed by its kind; a row without a kind keeps its bare name.
constexpr auto kNameWithKind = "NAME || ifnull(' ' || SOCR, '')";

QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("KLADR-%1").arg(counter.fetchAndAddRelaxed(1));
}

QString text(const QSqlQuery& q, int column)
{
    return q.value(column).toString();
}

// The classifier is only read, and its folder may be read-only or shared by
// several computers, the file a hard link of another installation's: it is
// opened read-only as an unchanging file, so the file is never written, no
// journal or write-ahead log appears beside it, and no other program's use
// of it stops the start. Otherwise set up like every connection of the
// program.
} // namespace

QString KLADRMissingFileMessage()
{
    return QStringLiteral("Отсутствует файл ") + QString::fromLatin1(KLADRFileName);
}

QString KLADROpenFailureMessage(const QString& path)
{
    QString cause = DatabaseFileProblem(path);
    if (cause.isEmpty())
        cause = QStringLiteral("файл повреждён или не читается");
    return QStringLiteral("Ошибка при соединении с базой КЛАДР: адресный классификатор %1 не открывается (%2).")
        .arg(QDir::toNativeSeparators(path), cause);
}

Tdmk::Tdmk(const QString& programDir) : connectionName_(nextConnectionName())
{
    const QString folder = programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir;
    filePath_ = FindKLADRFile(ReadKLADRPathSetting(), folder);
    if (filePath_.isEmpty()) {
        ShowMessageBox(KLADRMissingFileMessage(), MSG_ERROR);
        terminateRequested_ = true;
        return;
    }

    // A failure to connect reaches the start-up, which ends the program.
    QSqlDatabase db;
    try {
        db = OpenUnchangingFile(filePath_, connectionName_);
    } catch (const DatabaseError&) {
        throw DatabaseError(KLADROpenFailureMessage(filePath_));
    }
    connected_ = true;
    QSqlQuery q(db);
    const QString sql = QStringLiteral("SELECT ") + QLatin1String(kNameWithKind)
        + QStringLiteral(" AS RNAME, CODE, OCATD FROM KLADR "
                         "WHERE CODE LIKE '%00000000000' ORDER BY NAME COLLATE RU");
    if (!q.exec(sql)) {
        ShowMessageBox(QStringLiteral("Ошибка при соединении с базой КЛАДР."), MSG_ERROR);
        return;
    }
    while (q.next())
        regions_.append({text(q, 0), text(q, 1), text(q, 2)});
}

Tdmk::~Tdmk()
{
    if (connected_)
        CloseConnection(connectionName_);
}

std::optional<QString> Tdmk::LocateRegion(const QString& code) const
{
    for (const KladrRegion& r : regions_)
        if (r.CODE == code)
            return r.RNAME;
    return std::nullopt;
}

QVector<KladrRow> Tdmk::runLevelQuery(const QString& condition, const QString& regionCode)
{
    QVector<KladrRow> rows;
    if (!connected_)
        return rows;
    const QString sql = QStringLiteral("SELECT ") + QLatin1String(kNameWithKind)
        + QStringLiteral(" AS NAMESCR, CODE, \"INDEX\", OCATD, STATUS FROM KLADR WHERE ") + condition
        + QStringLiteral(" ORDER BY NAME COLLATE RU");
    QSqlQuery q(QSqlDatabase::database(connectionName_, false));
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DatabaseError(SqlErrorText(q.lastError()));
    // Every placeholder is the region code.
    for (qsizetype i = 0, n = condition.count(u'?'); i < n; ++i)
        q.addBindValue(regionCode);
    if (!q.exec())
        throw DatabaseError(SqlErrorText(q.lastError()));
    while (q.next())
        rows.append({text(q, 0), text(q, 1), text(q, 2), text(q, 3), text(q, 4)});
    return rows;
}

QVector<KladrRow> Tdmk::OpenLevel1(const QString& regionCode)
{
    return runLevelQuery(QStringLiteral("CODE LIKE ? || '00000000000' "
                                        "OR (CODE LIKE ? || '000%00000' AND (STATUS = '2' OR STATUS = '3'))"),
                         regionCode);
}

QVector<KladrRow> Tdmk::OpenLevel2(const QString& regionCode)
{
    return runLevelQuery(QStringLiteral("(CODE LIKE ? || '%00000000' OR CODE LIKE ? || '000%00000') "
                                        "AND CODE <> ? || '00000000000'"),
                         regionCode);
}
