// .xls (BIFF5 and BIFF8) through freexl, in nuva_xls_read: the first sheet
// cell by cell, as the program sends them.
#include <QFile>
#include <unistd.h>

#include "excel_import/XlsCellStream.h"
#include "excel_import/XlsWorkbook.h"
#include "platform/ProjectFileGuard.h"
#include "platform/ReadingProgram.h"

namespace {

// Adapts ReadXlsFirstSheet to the WorkbookReader interface. It passes no bounds, so the default
// ones apply.
class XlsReader : public WorkbookReader {
public:
    CellBlock readFirstSheet(const QString& path, const WorkbookReadOptions& options) override
    {
        return ReadXlsFirstSheet(path, options);
    }
};

} // namespace

XlsReadHeldHook& XlsReadStartedHook()
{
    // A function-local static returned by reference, so a caller can assign the hook that
    // ReadXlsFirstSheet later looks up. While it is empty, nothing is called.
    static XlsReadHeldHook hook;
    return hook;
}

CellBlock ReadXlsFirstSheet(const QString& path, const WorkbookReadOptions& options, const XlsReadBounds& bounds)
{
    const auto fail = [&](const QString& cause) {
        return WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": %2.").arg(path, cause));
    };
    QFile f;
    QString refusal, cause;
    // A refusal is already a complete message and is thrown as it stands; a cause is only the
    // reason and gets the "cannot open" sentence with the path around it.
    if (!OpenForReading(f, path, &refusal, &cause))
        throw refusal.isEmpty() ? fail(cause) : WorkbookError(refusal);
    ReadingProgram reader(XlsReadingProgramTexts());
    const QString program
        = bounds.program.isEmpty() ? ReadingProgramBeside(QStringLiteral("nuva_xls_read")) : bounds.program;
    // The arguments are positional: memory, rows, processor seconds. The reading program must take
    // them in this order.
    const QByteArray memory = QByteArray::number(bounds.memoryMb), rows = QByteArray::number(options.maxRows),
                     cpu = QByteArray::number(bounds.cpuSeconds);
    if (const QString error = reader.start(program, f.handle(), {memory, rows, cpu}); !error.isEmpty())
        throw fail(error);
    // The file has to stay open until start has taken its handle; after that this side no longer
    // needs it.
    f.close();
    // Runs once the program has started but before any of its output is read. The hook gets a
    // callable cancel check even when the options carry none.
    if (const XlsReadHeldHook& held = XlsReadStartedHook())
        held(options.canceled ? options.canceled : [] { return false; });
    CellBlock block;
    CellBlockSink sink(block);
    XlsCellReader cells(sink);
    // CellBlockFull when the block passes its bound: the program is ended
    const auto take = [&](const char* data, qsizetype size) {
        return cells.feed(data, size) == XlsCellReader::State::Reading;
    };
    // Cancel and timeout are decided first, as they outrank whatever cells have arrived. Any other
    // outcome is judged by the cell reader's state below.
    switch (reader.read(take, options.canceled, bounds.waitSeconds)) {
    case ReadingProgram::Outcome::Canceled:
        throw WorkbookCanceled{};
    case ReadingProgram::Outcome::TimedOut:
        throw fail(reader.timedOut(bounds.waitSeconds));
    default:
        break;
    }
    switch (cells.state()) {
    case XlsCellReader::State::Read:
        break;
    case XlsCellReader::State::Refused:
        throw fail(cells.cause());
    case XlsCellReader::State::Broken:
        throw fail(QStringLiteral("программа чтения книг .xls прислала неверные данные: %1").arg(cells.cause()));
    // The output stopped before the cell stream was complete, so the partial block is dropped and
    // the error tells how the program ended.
    case XlsCellReader::State::Reading:
        throw fail(reader.endedWithout(bounds));
    }
    block.squeeze();
    return block;
}

std::unique_ptr<WorkbookReader> MakeXlsReader()
{
    return std::make_unique<XlsReader>();
}
