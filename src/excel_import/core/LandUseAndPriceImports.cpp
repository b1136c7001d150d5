#include <QHash>
#include <QSet>
#include <cmath>
#include <optional>
#include <sqlite3.h>

#include "excel_import/CellText.h"
#include "excel_import/ImportRowLoop.h"
#include "excel_import/ImportRun.h"
#include "excel_import/ImportValues.h"
#include "excel_import/SoilImports.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/SqlStatement.h"

// ---- The land-use units of the kind-1 parcels -------------------------------------

void ImportType1Links(ImportRun& run)
{
    sqlite3* db = run.db;
    const ImportRequest& req = run.request;
    run.setUnitWord(QStringLiteral(" участков"));

    const std::vector<ColumnInfo> zors = ReadColumnCatalogue(db, QStringLiteral("Zors"));
    const ColumnInfo* nameInfo = FindColumn(zors, QStringLiteral("Name"));
    const ColumnInfo* correctionInfo = FindColumn(zors, QStringLiteral("CalcCor"));
    if (!nameInfo || !correctionInfo)
        throw DatabaseError(QStringLiteral("в таблице Zors нет полей Name и CalcCor"));

    SqlStatement findParcel(db,
                            QStringLiteral("SELECT t.ParcelID, t.ZorID, p.KLADR FROM Type1 t "
                                           "JOIN Parcels p ON p.ID = t.ParcelID WHERE p.CadastralNo = ?"));
    SqlStatement findUnit(db,
                          QStringLiteral("SELECT ID, CalcCor FROM Zors WHERE \"Name\" = ? AND KLADR = ? "
                                         "ORDER BY ID LIMIT 1"));
    SqlStatement setCorrection(db, QStringLiteral("UPDATE Zors SET CalcCor = ? WHERE ID = ?"));
    SqlStatement addUnit(db, QStringLiteral("INSERT INTO Zors (\"Name\", KLADR, CalcCor) VALUES (?, ?, ?)"));
    SqlStatement link(db, QStringLiteral("UPDATE Type1 SET ZorID = ? WHERE ParcelID = ?"));

    ImportRowLoop(run, [&](int row) -> RowEnd {
        // The parcel, by the first number column.
        int numberColumn = 0;
        qint64 parcel = 0, storedUnit = 0;
        QString kladr;
        for (const Relation& r : req.relations) {
            numberColumn = r.column;
            if (r.fieldName != QLatin1String("CadastralNo"))
                continue;
            const std::optional<QString> number = NormalizeCadastralText(run.text(row, r.column));
            if (!number) {
                run.protocol(
                    run.skippedAtColumn(row, r.column, QStringLiteral(": содержит неверный кадастровый номер")));
                break;
            }
            findParcel.bind(1, *number);
            if (findParcel.step()) {
                parcel = findParcel.int64(0);
                storedUnit = findParcel.isNull(1) ? 0 : findParcel.int64(1);
                kladr = findParcel.value(2).toString();
            }
            findParcel.reset();
            break;
        }
        if (kladr.isEmpty()) {
            run.protocol(
                run.skippedAtColumn(row, numberColumn, QStringLiteral(": содержит отсутствующий кадастровый номер")));
            return RowEnd::Passed;
        }
        // The unit and its correction.
        QString unitName, correction;
        bool correctionMapped = false;
        QString message;
        for (const Relation& r : req.relations) {
            const QString text = run.text(row, r.column);
            if (r.fieldName == QLatin1String("ZorName")) {
                if (text.isEmpty())
                    message = run.skippedAtColumn(row, r.column, QStringLiteral(": нет данных"));
                else if (nameInfo->size > 0 && text.size() > nameInfo->size)
                    message = run.skippedAtColumn(
                        row, r.column, QStringLiteral(": содержит текст размером более %1 знаков").arg(nameInfo->size));
                else
                    unitName = text;
            } else if (r.fieldName == QLatin1String("CalcCor")) {
                if (correctionInfo->size > 0 && text.size() > correctionInfo->size)
                    message = run.skippedAtColumn(
                        row, r.column,
                        QStringLiteral(": содержит текст размером более %1 знаков").arg(correctionInfo->size));
                correction = text;
                correctionMapped = true;
            }
            if (!message.isEmpty())
                break;
        }
        if (!message.isEmpty()) {
            run.protocol(message);
            return RowEnd::Passed;
        }

        // The unit found or added and the parcel linked stand or fall together.
        if (!StoreImportRow(
                run, false,
                [&] {
                    qint64 unit = 0;
                    findUnit.bind(1, unitName);
                    findUnit.bind(2, kladr);
                    const bool found = findUnit.step();
                    QString storedCorrection;
                    if (found) {
                        unit = findUnit.int64(0);
                        storedCorrection = findUnit.value(1).toString();
                    }
                    findUnit.reset();
                    const QVariant correctionValue = correction.isEmpty() ? QVariant() : QVariant(correction);
                    if (!found) {
                        addUnit.bind(1, unitName);
                        addUnit.bind(2, kladr);
                        addUnit.bind(3, correctionMapped ? correctionValue : QVariant());
                        addUnit.exec();
                        unit = sqlite3_last_insert_rowid(db);
                    } else if (correctionMapped && storedCorrection != correction) {
                        setCorrection.bind(1, correctionValue);
                        setCorrection.bind(2, unit);
                        setCorrection.exec();
                    }
                    if (storedUnit != unit) {
                        link.bind(1, unit);
                        link.bind(2, parcel);
                        link.exec();
                    }
                },
                [&](const QString&) {
                    run.protocol(run.skipped(row, QStringLiteral("дублирование землепользования")));
                }))
            return RowEnd::Passed;
        return RowEnd::Shown;
    });
}

// ---- The crop prices ---------------------------------------------------------------

void ImportVegetableCosts(ImportRun& run)
{
    sqlite3* db = run.db;
    const ImportRequest& req = run.request;
    run.setUnitWord(QStringLiteral(" цен"));

    const std::vector<ColumnInfo> columns = ReadColumnCatalogue(db, QStringLiteral("VegetableCosts"));
    QSet<qint64> zones;
    {
        SqlStatement q(db, QStringLiteral("SELECT \"No\" FROM AgroZones"));
        while (q.step())
            zones.insert(q.int64(0));
    }
    QHash<QString, qint64> crops;
    {
        SqlStatement q(db, QStringLiteral("SELECT ID, \"Name\" FROM Vegetables ORDER BY ID DESC"));
        while (q.step())
            crops.insert(q.value(1).toString(), q.int64(0));
    }
    // The price columns a row writes, by their type; the keys are not among them.
    struct Written {
        int column;
        const ColumnInfo* info;
    };
    std::vector<Written> written;
    QStringList names;
    for (const Relation& r : req.relations) {
        if (r.fieldName == QLatin1String("AgroZoneNo") || r.fieldName == QLatin1String("VegetableName"))
            continue;
        const ColumnInfo* info = FindColumn(columns, r.fieldName);
        if (!info)
            throw DatabaseError(QStringLiteral("в таблице VegetableCosts нет поля %1").arg(r.fieldName));
        const bool number
            = info->type == ColumnType::Float || info->type == ColumnType::Currency || info->type == ColumnType::Bcd;
        if (!number && info->type != ColumnType::Text)
            continue;
        written.push_back({r.column, info});
        names << QuoteIdent(info->name);
    }
    StatementCache cache(db);
    SqlStatement exists(db, QStringLiteral("SELECT 1 FROM VegetableCosts WHERE AgroZoneNo = ? AND VegetableID = ?"));
    QStringList sets;
    for (const QString& n : names)
        sets << n + QStringLiteral(" = ?");
    const QString update = QStringLiteral("UPDATE VegetableCosts SET %1 WHERE AgroZoneNo = ? AND VegetableID = ?")
                               .arg(sets.join(QStringLiteral(", ")));
    const QString insert
        = QStringLiteral("INSERT INTO VegetableCosts (%1) VALUES (%2)")
              .arg((QStringList{QStringLiteral("AgroZoneNo"), QStringLiteral("VegetableID")} + names).join(u','),
                   QStringLiteral("?,").repeated(names.size() + 2).chopped(1));

    ImportRowLoop(run, [&](int row) -> RowEnd {
        qint64 zone = -1, crop = -1;
        int stopColumn = 0;
        for (const Relation& r : req.relations) {
            const bool isZone = r.fieldName == QLatin1String("AgroZoneNo");
            if (!isZone && r.fieldName != QLatin1String("VegetableName"))
                continue;
            stopColumn = r.column;
            const QString text = run.text(row, r.column);
            if (isZone) {
                bool ok = false;
                const qint64 n = text.toLongLong(&ok);
                if (!ok || !zones.contains(n)) {
                    run.protocol(
                        run.skippedAtColumn(row, r.column, QStringLiteral(": содержит неверный номер агрозоны")));
                    break;
                }
                zone = n;
            } else {
                const auto it = crops.constFind(text);
                if (it == crops.cend()) {
                    run.protocol(
                        run.skippedAtColumn(row, r.column, QStringLiteral(": содержит неверное название культуры")));
                    break;
                }
                crop = *it;
            }
        }
        if (zone < 0 || crop < 0) {
            run.protocol(run.skippedAtColumn(row, stopColumn,
                                             QStringLiteral(": отсутствует номер агрозоны или название культуры")));
            return RowEnd::Passed;
        }

        StoreImportRow(
            run, true,
            [&] {
                QVariantList values;
                for (const Written& w : written) {
                    TypedCell cell;
                    try {
                        cell = ReadTypedCell(run, row, w.column, *w.info);
                    } catch (const CellValueError& e) {
                        throw DatabaseError(e.what); // the row is refused like a write
                    }
                    values << (cell.value.isValid() || w.info->type == ColumnType::Text ? cell.value : QVariant(0.0));
                }
                exists.bind(1, zone);
                exists.bind(2, crop);
                const bool found = exists.step();
                exists.reset();
                if (found) {
                    if (!values.isEmpty())
                        ExecSql(&cache, db, update, values + QVariantList{zone, crop});
                } else {
                    ExecSql(&cache, db, insert, QVariantList{zone, crop} + values);
                }
            },
            [&](const QString&) {
                run.protocol(
                    run.skipped(row, QStringLiteral("неопознанная ошибка при изменении записи в базе данных")));
            });
        return RowEnd::Shown;
    });
}
