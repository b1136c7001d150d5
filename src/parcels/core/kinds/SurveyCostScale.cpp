#include "parcels/kinds/SurveyCostScale.h"

#include "parcels/kinds/Kind6Values.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/ProjectSettings.h"
#include "shell/SqliteBounds.h"
#include "shell/TableWrites.h"
#include "shell/data/DataSet.h"
#include "shell/data/DatabaseJob.h"
#include "shell/data/SqlStatement.h"

#include <QCoreApplication>
#include <QThread>
#include <optional>
#include <sqlite3.h>

void CheckSurveyCostBand(const DataSet& bands)
{
    const struct {
        const char* field;
        const char* message;
    } required[] = {
        {"Do", "Укажите верхнюю границу площади (\"До\", га)."},
        {"Cost", "Укажите стоимость межевания."},
    };
    for (const auto& r : required) {
        const Field* f = bands.findField(QString::fromLatin1(r.field));
        if (f && f->isNull())
            throw DatabaseError(QString::fromUtf8(r.message), QString::fromLatin1(r.field));
    }
}

QString EmptyScaleRefusal()
{
    return QStringLiteral("Не задана дифференцированная стоимость межевания (кнопка \"Задать...\")!!!");
}

bool SurveyScaleIsEmpty(const QSqlDatabase& db)
{
    return QueryValue(SqliteHandle(db), QStringLiteral("SELECT EXISTS (SELECT 1 FROM MejCosts)")).toInt() == 0;
}

void RefuseEmptyScaleUnderItsRule(const QSqlDatabase& db)
{
    if (ReadTypeCost6(db) == 3 && SurveyScaleIsEmpty(db))
        throw DatabaseError(EmptyScaleRefusal());
}

namespace {

constexpr int kCheckOps = 100000; // steps of a statement between two polls of the cancel

// One band's write: the stored columns written with their values, the key
// of the row (none for an insert).
struct BandWrite {
    UpdateKind kind = UpdateKind::Modify;
    QVariant key;
    QStringList columns; // quoted
    QVariantList values;
    const void* origin = nullptr; // the dataset: its own views hold the row as written
};

class SurveyBandJob : public DatabaseJob {
public:
    SurveyBandJob(const QString& path, BandWrite write) : DatabaseJob(path), write_(std::move(write)) { }

protected:
    JobResult RunOn(QSqlDatabase& connection, Feedback& feedback) override
    {
        sqlite3* db = SqliteHandle(connection);
        const WriteOrigin origin(write_.origin);
        feedback.SetStatus(QStringLiteral("Пересчёт затрат на межевание участков 6 ВР"));
        QStringList unvalued;
        qint64 key = write_.key.toLongLong();
        std::optional<Savepoint> transaction;
        if (!BeginWriting(transaction, db, feedback))
            return JobResult::Canceled();
        try {
            const SqliteProgressCheck cancel(db, kCheckOps, [&feedback] { return feedback.IsCanceled(); });
            writeBand(db, key);
            RefuseEmptyScaleUnderItsRule(connection);
            // The values' statement has no measured course: the bar stays without a figure.
            feedback.SetProgress(0, 0);
            if (ReadTypeCost6(connection) == 3)
                RefreshKind6Values(connection, std::nullopt, &unvalued);
            if (feedback.IsCanceled())
                return JobResult::Canceled();
        } catch (const DatabaseError&) {
            if (feedback.IsCanceled())
                return JobResult::Canceled();
            throw;
        }
        transaction->release();
        feedback.SetProgress(1, 1);
        for (const QString& line : unvalued)
            feedback.AddProtocolLine(line);
        return JobResult::Done(key);
    }

private:
    void writeBand(sqlite3* db, qint64& key) const
    {
        switch (write_.kind) {
        case UpdateKind::Insert: {
            QStringList marks;
            for (qsizetype i = 0; i < write_.columns.size(); ++i)
                marks << QStringLiteral("?");
            ExecSql(db,
                    QStringLiteral("INSERT INTO MejCosts (%1) VALUES (%2)")
                        .arg(write_.columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                    write_.values);
            key = sqlite3_last_insert_rowid(db);
            return;
        }
        case UpdateKind::Modify: {
            if (write_.columns.isEmpty())
                return;
            QStringList sets;
            for (const QString& c : write_.columns)
                sets << c + QStringLiteral(" = ?");
            // A band deleted elsewhere since it was read: its values are not shown as saved.
            if (ExecSql(db, QStringLiteral("UPDATE MejCosts SET %1 WHERE ID = ?").arg(sets.join(QStringLiteral(", "))),
                        write_.values + QVariantList{key})
                == 0)
                throw DatabaseError(kRowNoLongerStored);
            return;
        }
        case UpdateKind::Delete:
            ExecSql(db, QStringLiteral("DELETE FROM MejCosts WHERE ID = ?"), {key});
            return;
        }
    }

    BandWrite write_;
};

// The band's write, from the dataset's record: the stored columns of the
// table but the key, those the user changed when a band is modified (as the
// dataset's own write: another copy's change to another column stays).
BandWrite bandWriteOf(DataSet& bands, UpdateKind kind)
{
    BandWrite w;
    w.kind = kind;
    w.origin = &bands;
    w.key = bands.fieldByName(QStringLiteral("ID"))->value();
    if (kind == UpdateKind::Delete)
        return w;
    for (int i = 0; i < bands.fieldCount(); ++i) {
        const Field* f = bands.field(i);
        if (f->fieldKind() != FieldKind::Data || f->originColumn().isEmpty()
            || f->originTable().compare(QLatin1String("MejCosts"), Qt::CaseInsensitive) != 0
            || f->originColumn().compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0
            || (kind == UpdateKind::Modify && !f->changed()))
            continue;
        w.columns << QuoteIdent(f->originColumn());
        w.values << f->value();
    }
    return w;
}

bool onWindowThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

std::unique_ptr<Job> MakeSurveyBandJob(const QString& projectPath, DataSet& bands, UpdateKind kind)
{
    return std::make_unique<SurveyBandJob>(projectPath, bandWriteOf(bands, kind));
}

void StoreSurveyBandsAsJobs(DataSet& bands, SurveyBandJobRunner run)
{
    bands.setRowWriter([run = std::move(run)](DataSet& d, UpdateKind kind) {
        // Under another rule the band alone is written; inside a transaction
        // of the window's connection the job would wait for its own lock.
        if (!run || !onWindowThread() || !sqlite3_get_autocommit(SqliteHandle(d.database()))
            || ReadTypeCost6(d.database()) != 3)
            return std::optional<qint64>();
        // The last band is not deleted under the rule by the scale (told at
        // once; the job asks again in its transaction).
        if (kind == UpdateKind::Delete
            && QueryValue(SqliteHandle(d.database()), QStringLiteral("SELECT count(*) FROM MejCosts")).toLongLong() <= 1)
            throw DatabaseError(EmptyScaleRefusal());
        const JobResult r = run(MakeSurveyBandJob(d.database().databaseName(), d, kind));
        if (r.WasCanceled() || (!r.Succeeded() && r.error.isEmpty()))
            throw DatabaseError(QStringLiteral("Изменение не сохранено: пересчёт затрат на межевание участков 6 ВР "
                                               "отменён."));
        if (!r.Succeeded())
            throw DatabaseError(QStringLiteral("Изменение не сохранено: %1").arg(r.error));
        return std::optional<qint64>(r.value.toLongLong());
    });
}
