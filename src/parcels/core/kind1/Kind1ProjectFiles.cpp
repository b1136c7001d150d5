/*
 * Finds the project files in a folder tree and exports the kind-1 lists of several projects into
 * one file. The export starts from the grid's layout, adds a column for the project's name, and
 * opens each project read-only in turn to build a statement from that project's own cost settings.
 * The snapshot, with one row source per project, then goes to the grid exporter. A project that
 * can't be read ends the export before the exporter is called.
 */
#include "parcels/kind1/Kind1ProjectFiles.h"
#include "platform/NumberFormat.h"

#include "grid/ExportFileNames.h"
#include "grid/FilterCondition.h"
#include "parcels/CostChain.h"
#include "parcels/kind1/Kind1Page.h"
#include "platform/Feedback.h"
#include "platform/ProjectFileGuard.h"
#include "shell/Database.h"
#include "shell/data/DatabaseJob.h"
#include "shell/data/ProjectConversion.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

namespace {

bool isProjectFile(const QFileInfo& info)
{
    return info.suffix().compare(QLatin1String("nuva"), Qt::CaseInsensitive) == 0;
}

// A walk of the project files under one root.
class ProjectFileWalk {
public:
    // The root is kept as a canonical path, with links resolved, because it is compared with other
    // canonical paths. It is empty for a folder that doesn't exist, and then nothing counts as
    // under it.
    ProjectFileWalk(const QString& root, const std::function<bool()>& canceled,
                    const std::function<void(int, int)>& progress)
        : root_(QFileInfo(root).canonicalFilePath()), canceled_(canceled), progress_(progress)
    { }

    // The files of the folder, then each subfolder searched the same way.
    void search(const QString& folder, bool topLevel)
    {
        // The real path decides, not the one walked: a link leading out of the root is left alone,
        // and one leading back to a searched folder ends here instead of recursing without end.
        const QString identity = QFileInfo(folder).canonicalFilePath();
        if (!underRoot(identity) || searched_.contains(identity))
            return;
        searched_.insert(identity);
        // Subfolders sort last, so a folder's own files are listed before those found deeper.
        const QFileInfoList entries
            = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsLast);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QFileInfo& info = entries[i];
            // Only the top folder's entries move the progress, and a subfolder is one entry
            // however deep it is: with 4 files and 1 subfolder it stands at 4 of 5 during the
            // whole search of that subfolder.
            if (topLevel && progress_)
                progress_(int(i), int(entries.size()));
            if (stopped())
                return;
            if (info.isDir()) {
                search(info.absoluteFilePath(), false);
                continue;
            }
            // A link to a file elsewhere, or a name of a named pipe or a
            // device, is no project of this folder.
            if (!isProjectFile(info) || !underRoot(info.canonicalFilePath())
                || !FileKindRefusal(info.absoluteFilePath()).isEmpty())
                continue;
            list.files.push_back({info.absoluteFilePath(), !topLevel});
            ++(topLevel ? list.count : list.subCount);
        }
    }

    bool stopped()
    {
        // A cancel once seen is remembered: the callback isn't asked again, and each level of the
        // recursion returns at its next entry.
        if (!list.canceled && canceled_ && canceled_())
            list.canceled = true;
        return list.canceled;
    }

    ProjectFileList list;

private:
    bool underRoot(const QString& canonical) const
    {
        if (root_.isEmpty() || canonical.isEmpty())
            return false;
        // The slash keeps out siblings with a longer name: under the root /a/b, /a/bc is refused
        // and /a/b/c accepted. A root such as "/" already ends with one, and a doubled slash would
        // match nothing.
        return canonical == root_ || canonical.startsWith(root_.endsWith(u'/') ? root_ : root_ + u'/');
    }

    QString root_;
    std::function<bool()> canceled_;
    std::function<void(int, int)> progress_;
    QSet<QString> searched_;
};

constexpr int kProjectColumnChars = 60;

} // namespace

ProjectFileList FindProjectFiles(const QString& folder, const std::function<bool()>& canceled,
                                 const std::function<void(int, int)>& progress)
{
    if (folder.isEmpty())
        return {};
    ProjectFileWalk walk(folder, canceled, progress);
    walk.search(folder, true);
    walk.stopped(); // a cancel at the last entry: the list is not told complete
    return walk.list;
}

std::unique_ptr<Job> MakeProjectFilesJob(const QString& folder)
{
    // The folder is captured by value, since the job may run after this function has returned.
    return std::make_unique<FunctionJob>([folder](Feedback& feedback) {
        feedback.SetStatus(QStringLiteral("Поиск баз данных в папке"));
        const ProjectFileList files = FindProjectFiles(
            folder, [&feedback] { return feedback.IsCanceled(); },
            [&feedback](int done, int total) { feedback.SetProgress(done, total); });
        // A canceled search still hands over the files found so far.
        return files.canceled ? JobResult::Canceled(files) : JobResult::Done(files);
    });
}

QString Kind1ProjectColumnCaption()
{
    return QStringLiteral("База данных");
}

QString Kind1ProjectLabel(const QString& path)
{
    // Only the last suffix is cut: "town.2.nuva" gives "town.2".
    return QFileInfo(path).completeBaseName();
}

QString Kind1TooManyRowsMessage(const QString& target)
{
    const QString extension = u'.' + QFileInfo(target).suffix().toLower();
    // An .xls sheet holds fewer rows than an .xlsx one, so a change of format can help here; for
    // other targets the message states the limit instead.
    if (extension == QLatin1String(".xls"))
        return QStringLiteral("Количество записей превышает допустимое. Измените формат файла Excel на \".xlsx\"");
    return QStringLiteral("Количество записей превышает допустимое: на листе книги помещается не более %1.")
        .arg(CountText(ExportRowsPerFile(extension, 0, 0), QStringLiteral("строки"), QStringLiteral("строк"),
                       QStringLiteral("строк")));
}

GridExportSnapshot Kind1GatherSnapshot(const Kind1GatherRequest& request)
{
    // Only the layout is wanted from the grid: its own database, statement and parameters are
    // cleared, as the rows come from the sources added below.
    GridExportSnapshot s = request.layout;
    s.databasePath.clear();
    s.statement.clear();
    s.parameters.clear();
    s.history = nullptr;

    // The project column after the grid's columns.
    int visible = 0;
    // Counted before the project column is added, and without the columns that aren't exported.
    for (const ExportColumn& c : s.columns)
        visible += c.exported() ? 1 : 0;
    ExportColumn project;
    project.source = ExportColumn::Source::SourceLabel;
    project.fieldName = QStringLiteral("Project");
    // A digit width of 0 is taken as 1, so the column keeps a width: 60 pixels then, 420 at a
    // digit width of 7.
    project.widthPx = kProjectColumnChars * std::max(1, s.digitWidth);
    const int index = int(s.columns.size());
    s.columns.push_back(project);
    for (int r = 0; r < s.headerRows(); ++r) {
        ExportBlockCell cell;
        cell.left = cell.right = index;
        cell.top = cell.bottom = r;
        // Rows down to the caption row carry the caption, those below it the column's number,
        // which continues the visible ones: 6 after 5 exported columns.
        cell.text = r <= s.captionRow ? Kind1ProjectColumnCaption() : QString::number(visible + 1);
        s.header[size_t(r)].push_back(cell);
    }
    for (auto& row : s.footer)
        row.push_back(ExportBlockCell{{}, index, 0, index, 0});

    // Unit 0 means no unit: a unit's ID belongs to one project's own table and would mean nothing
    // in another. The KLADR pattern alone restricts the rows, and an empty one takes them all.
    const Kind1Condition condition = Kind1PageCondition(0, request.likePattern);
    for (const ProjectFile& file : request.files) {
        // Qt keeps connections by name, so each project gets a name that can't collide with a
        // connection in use.
        const QString connection = DatabaseJob::UniqueConnectionName();
        GridExportSnapshot::RowSource source;
        source.databasePath = file.path;
        source.label = Kind1ProjectLabel(file.path);
        source.parameters = condition.parameters;
        try {
            QString warning;
            CostChainSettings settings;
            {
                const QSqlDatabase db = OpenConnection(file.path, connection, OpenMode::ReadOnly);
                // A project of an older format is read only once the program
                // has converted it: as it stands its texts would be published
                // as numbers.
                if (const QString refusal = OlderFormatRefusal(SqliteHandle(db), file.path); !refusal.isEmpty())
                    throw DatabaseError(refusal);
                // The settings outlive the block, the database handle doesn't: Qt wants no handle
                // left when a connection is removed.
                settings = ReadCostChainSettings(db, warning);
            }
            CloseConnection(connection);
            // Thrown inside the try, so that the message the user gets names the project's file.
            if (!settings.settingsError.isEmpty())
                throw DatabaseError(settings.settingsError);
            PageQuery query;
            query.baseSql = Kind1PageSelect(settings);
            query.ownCondition = condition.text;
            query.filter = request.filter;
            query.sortField = request.sortField;
            query.sortAscending = request.sortAscending;
            source.statement = AssemblePageQuery(query);
        } catch (const DatabaseError& e) {
            CloseConnection(connection);
            throw DatabaseError(
                QStringLiteral("Ошибка открытия базы данных: %1\n%2").arg(QDir::toNativeSeparators(file.path), e.text));
        }
        s.sources.push_back(source);
    }
    s.tooManyRowsMessage = Kind1TooManyRowsMessage(request.target);
    // The header rows are passed in here, unlike in the message above, which gives the limit for a
    // sheet without them.
    s.dataRows = ExportRowsPerFile(u'.' + QFileInfo(request.target).suffix(), s.headerRows(), 0);
    return s;
}

ExportOutcome ExportKind1Projects(const Kind1GatherRequest& request, Feedback* feedback)
{
    GridExportSnapshot snapshot;
    try {
        snapshot = Kind1GatherSnapshot(request);
    } catch (const DatabaseError& e) {
        // An open stopped by the cancel is the cancel: nothing is written.
        ExportOutcome out;
        // Without feedback there is nothing to cancel, so the error is reported.
        out.canceled = feedback && feedback->IsCanceled();
        if (!out.canceled)
            out.error = e.text;
        return out;
    }
    const ExportFilePart part{request.target, 0, snapshot.dataRows};
    return ExportGridFile(snapshot, part, nullptr, feedback);
}

std::unique_ptr<Job> MakeKind1GatherJob(const Kind1GatherRequest& request)
{
    return std::make_unique<FunctionJob>(
        [request](Feedback& feedback) { return ExportJobResult(ExportKind1Projects(request, &feedback), feedback); });
}
