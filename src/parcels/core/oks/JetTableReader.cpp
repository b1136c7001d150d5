// A Jet file is read by nuva_mdb_read, started beside the running program
// with the file (opened here, through the one opener) as its standard
// input: libmdb follows the chains of pages the file names wherever they
// lead, so its read runs in a process whose address space and processor
// time are bounded and which a cancel ends, and only the rows come back.
#include "parcels/JetRowStream.h"
#include "parcels/oks/ForeignTable.h"
#include "platform/ReadingProgram.h"
#include "shell/Database.h"

#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace {

class JetTableReader : public ForeignTableReader {
public:
    JetTableReader(const QString& path, const ReadingProgramBounds& bounds)
        : name_(QFileInfo(path).fileName()), bounds_(bounds)
    {
        OpenObjectsFile(file_, path);
    }

    bool ReadTable(const QString& table, const QStringList& columns,
                   const std::function<bool(const QVariantList&)>& onRow,
                   const std::function<bool()>& canceled) override
    {
        const auto fail = [&](const QString& cause) {
            return DatabaseError(QStringLiteral("Файл ОКС \"%1\" не прочитан: %2.").arg(name_, cause));
        };
        ReadingProgram reader(JetReadingProgramTexts());
        const QString program
            = bounds_.program.isEmpty() ? ReadingProgramBeside(QStringLiteral("nuva_mdb_read")) : bounds_.program;
        QList<QByteArray> arguments{QByteArray::number(bounds_.memoryMb), QByteArray::number(bounds_.cpuSeconds),
                                    name_.toUtf8(), table.toUtf8()};
        for (const QString& column : columns)
            arguments << column.toUtf8();
        if (const QString error = reader.start(program, file_.handle(), arguments); !error.isEmpty())
            throw fail(error);
        JetRowReader rows(int(columns.size()), onRow);
        const auto take = [&](const char* data, qsizetype size) {
            return rows.feed(data, size) == JetRowReader::State::Reading;
        };
        switch (reader.read(take, canceled, bounds_.waitSeconds)) {
        case ReadingProgram::Outcome::Canceled:
            return false;
        case ReadingProgram::Outcome::TimedOut:
            throw fail(reader.timedOut(bounds_.waitSeconds));
        default:
            break;
        }
        switch (rows.state()) {
        case JetRowReader::State::Read:
        case JetRowReader::State::Stopped:
            return true;
        case JetRowReader::State::Refused:
            throw DatabaseError(rows.cause());
        case JetRowReader::State::Broken:
            throw fail(QStringLiteral("%1 прислала неверные данные: %2")
                           .arg(JetReadingProgramTexts().program, rows.cause()));
        case JetRowReader::State::Reading:
            break;
        }
        throw fail(reader.endedWithout(bounds_));
    }

private:
    QString name_;
    ReadingProgramBounds bounds_;
    QFile file_; // held open: each read hands it to the reading program
};

} // namespace

std::unique_ptr<ForeignTableReader> OpenJetDatabase(const QString& path, const ReadingProgramBounds& bounds)
{
    return std::make_unique<JetTableReader>(path, bounds);
}
