// The data-fund package: folders, the documents of every kind, the file
// series and the run's summary.
#include "xml_exchange/export/FundExport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "market_model/FactorHelpers.h"
#include "market_model/GroupAnalogs.h"
#include "market_model/groups/GroupClause.h"
#include "parcels/CostChain.h"
#include "platform/FileIdentity.h"
#include "platform/ErrorText.h"
#include "platform/Feedback.h"
#include "platform/NumberFormat.h"
#include "platform/ReplaceFile.h"
#include "platform/ReplaceFolder.h"
#include "platform/TempFiles.h"
#include "shell/Database.h"
#include "shell/ProjectSettings.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/ReadTransaction.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredNumber.h"

namespace {

// Thrown to stop the run with a text ready for the user: by Rows, flush, chainColumns, writeKind3
// and Run. It does not derive from std::exception, so RunFdExport has a catch of its own for it,
// which puts the text into the result's error.
struct FdFailure {
    QString text;
};

// Indexed by the kind's own number, not by kind - 1 as groups_ is. writeOther reads it for kinds
// 1, 5, 6 and 7; the empty entries 0, 2, 3 and 4 only keep the others at their index.
const char* const kDescriptions[8] = {
    "",
    "Определение кадастровой стоимости земельных участков производится с учетом особенностей "
    "сельскохозяйственного и агроклиматического районирования территорий.",
    "",
    "",
    "",
    "Определение кадастровой стоимости земельных участков осуществляется с использованием значений УПКС "
    "земельных участков, граничащих с указанными земельными участками.",
    "Определение кадастровой стоимости земельных участков осуществляется с использованием затрат на межевание "
    "и оформление прав.",
    "Определение кадастровой стоимости земельных участков осуществляется методом индексации кадастровой "
    "стоимости.",
};

// Columns of every cost query: 0 CadastralNo, 1 RazrIspDoc, 2 Elaboration,
// 3 PID, 4 PArea (the stored area), 5 the stored kind, 6.. the stored values
// the chain computes the cost from (kStoredInputs), then the caller's extra
// ones, then the chain.
constexpr int kStoredKind = 5;
// The position of an entry in kStoredInputs has two meanings: it is the offset of its column from
// kFirstStoredInput in the cost query, and the number of its bit in the mask of storedNotNumbers.
struct StoredInput {
    const char* column;
    const char* name; // in a protocol line
    bool base; // the kind's result: Cost or SCCost, by kind
};
// costQuery adds a column per entry in this order. With five entries the extra columns start at 6
// + 5 = 11; a new entry moves kFirstExtra by itself, but must stay within the bits of an unsigned
// mask. The entry "Cost" is also found by its name in storedNotNumbers, so renaming it there
// changes which base is checked.
const StoredInput kStoredInputs[] = {
    {"Cost", "КС", true},
    {"SCCost", "УПКС", true},
    {"Servitut", "поправка (руб.)", false},
    {"ServitutPercent", "поправка (%)", false},
    {"AvSCCost", "средний УПКС по району", false},
};
// Follows the six fixed columns 0 to 5 that costQuery lists first; a column added or removed there
// must be matched here.
constexpr int kFirstStoredInput = 6;
constexpr int kFirstExtra = kFirstStoredInput + int(std::size(kStoredInputs));
// Per kind-3 parcel the single pass keeps: area, cost, the stored inputs that
// are no number (a mask), then the values of valueColumns_.
constexpr int kFirstValue = 3;

// The order matters in three places: the aliases R0 to R5 in writeMarketKind, the names in
// missingReportFields, and the offsets from kFirstExtra with which reportOf is called (date at 1,
// number at 0, appraiser at 4, address at 5, path at 2, file name at 3).
const char* const kReportFields[6] = {"DocNo", "DocDate", "File", "FileName", "AppraisersFIO", "AppraisersAddr"};

// A prepared statement read row by row; finalised when it goes.
class Rows {
public:
    // When a constructor throws, the destructor does not run, so the statement is finalised here.
    // The error text is read before that, while it still tells of the failed prepare.
    Rows(sqlite3* db, const QString& sql) : db_(db)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &s_, nullptr) != SQLITE_OK) {
            const QString error = SqliteErrorText(db);
            sqlite3_finalize(s_);
            s_ = nullptr;
            throw FdFailure{QStringLiteral("Не удалось прочитать участки для выгрузки: ") + error};
        }
    }
    ~Rows() { sqlite3_finalize(s_); }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    // False means that the rows are really at their end. A busy, corrupt or otherwise failed step
    // throws instead, so a package cannot pass for complete when the reading broke off in the
    // middle.
    bool Next()
    {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw FdFailure{QStringLiteral("Не удалось прочитать участки для выгрузки: ") + SqliteErrorText(db_)};
        return false;
    }
    // The view points into SQLite's own memory and holds until the next step or the end of the
    // statement: a caller that needs it longer copies it, as writeMarketKind does with its key.
    // NULL and empty text both come back as an empty view.
    std::string_view Text(int i) const
    {
        // The text is asked for before its length: sqlite3_column_text converts the value to
        // UTF-8, and sqlite3_column_bytes then gives the length of that form. The length lets text
        // with a zero byte inside come through whole.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
        return p ? std::string_view(p, std::size_t(sqlite3_column_bytes(s_, i))) : std::string_view();
    }
    QString String(int i) const
    {
        const std::string_view t = Text(i);
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    }
    sqlite3_stmt* handle() const { return s_; }
    // A value stored as a finite number; none for NULL, text, a blob or an
    // infinity (which SQLite arithmetic would take for 0 or carry on).
    std::optional<double> Number(int i) const { return StoredNumber(s_, i); }
    bool IsNull(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }

private:
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
};

QStringList tableColumns(sqlite3* db, const QString& table)
{
    QStringList names;
    SqlStatement st(db, QStringLiteral("PRAGMA table_info(") + QuoteIdent(table) + u')');
    while (st.step())
        names << st.value(1).toString();
    return names;
}

// The report of a Markets_Value_v2 series.
struct Report {
    QString date, number, address, path, fileName;
    std::array<QString, 3> fio;
};

// Only the first ten characters of the date are read, so a time after it does not matter. The ISO
// form is tried first, then day.month.year; a text that is neither leaves the date empty, and
// reportProblem refuses the report for that.
Report reportOf(const QString& docDate, const QString& docNo, const QString& fio, const QString& address,
                const QString& path, const QString& fileName)
{
    Report r;
    const QString day = docDate.trimmed().left(10);
    QDate d = QDate::fromString(day, Qt::ISODate);
    if (!d.isValid())
        d = QDate::fromString(day, QStringLiteral("dd.MM.yyyy"));
    if (d.isValid())
        r.date = d.toString(QStringLiteral("yyyy-MM-dd"));
    r.number = docNo;
    r.fio = SplitFIO(fio);
    r.address = address;
    r.path = path;
    r.fileName = fileName;
    return r;
}

// The first check the report fails, with the kind's number; empty when it
// passes.
QString reportProblem(const Report& r, int kind)
{
    const QString k = QString::number(kind);
    if (r.date.isEmpty())
        return QStringLiteral("!!!! Отсутствует дата отчета о рыночной стоимости по группе №%1. Участки не "
                              "выгружены... !!!!")
            .arg(k);
    if (r.number.isEmpty())
        return QStringLiteral("!!!! Отсутствует номер отчета о рыночной стоимости по группе №%1 Участки не "
                              "выгружены... !!!!")
            .arg(k);
    if (r.fio[0].isEmpty())
        return QStringLiteral("!!!! Отсутствует фамилия оценщика, составившего отчет о рыночной стоимости по группе "
                              "№%1 Участки не выгружены... !!!!")
            .arg(k);
    if (r.fio[1].isEmpty())
        return QStringLiteral("!!!! Отсутствует имя оценщика, составившего отчет о рыночной стоимости по группе №%1 "
                              "Участки не выгружены... !!!!")
            .arg(k);
    if (r.address.isEmpty())
        return QStringLiteral("!!!! Отсутствует адрес оценщика, составившего отчет о рыночной стоимости по группе "
                              "№%1 Участки не выгружены... !!!!")
            .arg(k);
    if (r.path.isEmpty())
        return QStringLiteral("Отсутствует путь к файлу приложенного документа по группе №%1 Участки не "
                              "выгружены... !!!!")
            .arg(k);
    if (r.fileName.isEmpty())
        return QStringLiteral("!!!! Отсутствует имя файла приложенного документа по группе №%1 Участки не "
                              "выгружены... !!!!")
            .arg(k);
    return {};
}

} // namespace

// Empty means written; otherwise the text is the complaint for the user, and the caller decides
// what to do with it: flush throws it. The three-argument arg() fills the places in one pass, so a
// "%1" inside a file name is left as it is.
QString WriteFdFile(const QString& fileName, const std::string& bytes)
{
    // The package's folder is new: no temporary file of another process is in it.
    ReplaceError failure;
    if (ReplaceFileContents(fileName, QByteArrayView(bytes.data(), qsizetype(bytes.size())), &failure, {true, {}}))
        return {};
    return QStringLiteral("Не удалось %1 файл \"%2\": %3")
        .arg(failure.step == ReplaceStep::Create ? QStringLiteral("создать") : QStringLiteral("записать"),
             QDir::toNativeSeparators(fileName), failure.cause);
}

namespace {

// One kind-3 parcel as the single pass keeps it: its texts escaped in the
// arena, its numbers in the value table.
struct StoredParcel {
    // Offsets of 32 bits keep the record at 16 bytes for a large number of parcels; writeKind3
    // stops the run before the arena outgrows them.
    quint32 offset = 0;
    quint32 noLength = 0, razrLength = 0, noteLength = 0;
};

// The text goes in as it is, because writeSubgroup also passes ready XML through here. Plain text
// has to be escaped by the caller first.
std::string element(const char* name, const std::string& text)
{
    return std::string("<") + name + '>' + text + "</" + name + '>';
}

// Whether a parcel's values meet the ranges: ranges of one factor joined by
// OR, factors by AND; a missing value meets none.
bool meets(const std::vector<RangeTest>& tests, const std::vector<int>& columns, const double* values)
{
    // True at the start so that the first factor, which has none before it to fail, is let in.
    bool factorHolds = true;
    for (std::size_t i = 0; i < tests.size(); ++i) {
        if (i == 0 || tests[i].factorId != tests[i - 1].factorId) {
            if (!factorHolds)
                return false;
            factorHolds = false;
        }
        if (!factorHolds)
            factorHolds = tests[i].holds(values[columns[i]]);
    }
    return factorHolds;
}

// Both values go in with one arg() call: with two calls a "%2" in a subgroup's name would be taken
// for the place of the reason.
QString noModelLine(const FdSubgroup& s, const QString& why)
{
    return QStringLiteral("!!!! Нет модели по подгруппе \"%1\" (%2). Участки не выгружены... !!!!").arg(s.name, why);
}

class FdRun {
public:
    // The input, the database and the result are held by reference and must outlive the run.
    // Because the result is filled in place, the counts, files and memo gathered before an
    // exception are still there when RunFdExport catches it.
    FdRun(const QSqlDatabase& qdb, const FdExportInput& in, Feedback* feedback, FdExportResult& result)
        : qdb_(qdb), db_(SqliteHandle(qdb)), in_(in), feedback_(feedback), r_(result)
    { }

    // Throws on failure and may leave the temporary folder behind, with an unwritten document in
    // memory. Finish has to be called afterwards whatever the outcome, to name the folder or
    // remove it.
    void Run();
    // Gives the package folder its final name (after a finished, cancelled
    // or failed run alike); false with the failure when it cannot. A package
    // whose folder does not hold what the run wrote is never placed, and one
    // that cannot be named is not kept (Lost()): the run's own folder is
    // removed.
    bool Finish(QString& error);
    bool Lost() const { return lost_; }
    // The parcels of the files written.
    int ParcelsInFiles() const { return parcelsInFiles_; }
    // A line goes both into the result and to the live protocol, if there is a feedback.
    // RunFdExport uses it too, after Run has ended.
    void Memo(const QString& line)
    {
        r_.memo << line;
        if (feedback_)
            feedback_->AddProtocolLine(line);
    }

private:
    // Once it has said yes it stays so, and the feedback is not asked again; the result's flag is
    // the only state. Loops test it before they fetch the next row, and the flush after them still
    // writes the parcels already gathered.
    bool canceled()
    {
        if (!r_.canceled && feedback_ && feedback_->IsCanceled())
            r_.canceled = true;
        return r_.canceled;
    }
    QString costQuery(int kind, const QStringList& extra) const;

    // A series of documents (one kind, report or subgroup): each document
    // is the frame around open_, its parcels and close_.
    void beginSeries(const QString& folder, std::string open, std::string close, bool modelling = false,
                     int analogsPerDocument = 0, bool link = false);
    std::string& document();
    // Writes one parcel into the document, or names it and what it lacks
    // ("по группе №2") in the memo.
    // True when it was written. notNumbers: the stored inputs of its cost
    // that are there but no number (storedNotNumbers).
    bool writeParcel(const QString& idGroup, const QString& code, bool withCost,
                     const std::vector<const FdFactor*>& factorsOf, const FdParcel& p, const QString& of,
                     unsigned notNumbers);
    // A bit per kStoredInputs entry the parcel's cost is computed from that
    // holds no finite number: the chain would read text as 0 and lift an
    // infinity to the minimum cost. An empty correction or cap is none; an
    // empty result leaves the cost empty, which tells itself.
    unsigned storedNotNumbers(const Rows& rows) const;
    void parcelDone(); // counts the parcel; writes the document once it passed the size
    void flush();

    // -1 stands for not found; chainColumns throws rather than hand out either one unset.
    struct QueryColumns {
        int area = -1, cost = -1;
    };
    static QueryColumns chainColumns(const Rows& rows);
    FdParcel parcelOf(const Rows& rows, const QueryColumns& c) const;
    // Counts a parcel written once, however many kind-3 subgroups hold it.
    void countParcel(bool written, std::optional<quint32> kind3Index = std::nullopt);

    void writeOther(int kind, const QString& folder);
    void writeMarketKind(int kind, const QString& folder);
    void writeKind3(const QString& folder);
    void writeSubgroup(const FdSubgroup& s, const QString& folder, const std::vector<quint32>& rows,
                       const std::vector<RangeTest>& tests, const QStringList& analogColumns);
    std::string analogsOf(const FdSubgroup& s, const std::vector<RangeTest>& tests, const QStringList& analogColumns,
                          int& count, QString& refusal);
    QString subgroupOf(const FdSubgroup& s) const;
    static std::string marketOpen(const Report& r);
    static std::string marketClose(const Report& r);

    const QSqlDatabase& qdb_;
    sqlite3* db_;
    const FdExportInput& in_;
    Feedback* feedback_;
    FdExportResult& r_;
    QElapsedTimer statusTimer_;

    // Read once at the start of Run. costQuery, the check of stored inputs and the decimals of the
    // cost all rest on this one reading, so they cannot disagree within a package.
    CostChainSettings settings_;
    QString region_;
    FdSectionContext context_;
    std::vector<FdGroup> groups_;
    std::vector<FdFactor> factors_;
    // What stands at the top of each document: the XML declaration, the general information, the
    // lists of groups and factors, and the opening of Appraise. Run builds it once, and flush adds
    // the matching closing tags.
    std::string head_;
    // Runs on through the whole package and is not reset between kinds or series.
    int fileNo_ = 1;
    // docParcels_ counts the open document and moves into parcelsInFiles_ once its file is
    // written, so the second never includes parcels that only exist in memory.
    int docParcels_ = 0, parcelsInFiles_ = 0;
    // The package is written under a temporary name beside its final one,
    // in the folder this run made (its identity) and nowhere else:
    // its kind folders are made in it, never with it.
    QString temporary_, project_;
    // Set together with temporary_, so a non-empty temporary_ has an identity to be compared with.
    FileIdentity temporaryId_; // the temporary folder as made
    QStringList kindFolders_;
    QHash<QString, qint64> sizes_; // of the files written (r_.files), as written
    bool lost_ = false;
    bool ownFolder() const;
    // Empty while the run's folder holds what the run wrote and nothing
    // else: every kind folder, every file it counts at the size written;
    // else why the package is lost.
    QString packageLost() const;
    void discard(bool lost);

    // The frame of the current series. These hold for the document now open, so they may change
    // only after flush.
    QString folder_, date_;
    std::string open_, close_, doc_;
    bool modelling_ = false;
    // The analogs that one document of the series holds; flush adds them for every file written.
    int analogs_ = 0;
    bool link_ = false;

    // The kind-3 parcels of the single pass that belong to some subgroup.
    std::string arena_;
    std::vector<StoredParcel> stored_;
    // The slots of parcel i start at i * (valueColumns_.size() + kFirstValue). valueColumns_ must
    // therefore not grow once the pass over the parcels has begun.
    std::vector<double> values_; // per parcel: kFirstValue slots, then valueColumns_
    std::vector<bool> kind3Written_; // per stored parcel
    QStringList valueColumns_;
};

// The fixed columns come first, then the stored inputs, then extra, so extra starts at
// kFirstExtra. The columns of the chain follow at places that depend on the number of extras,
// which is why chainColumns finds them by name.
QString FdRun::costQuery(int kind, const QStringList& extra) const
{
    const QString table = QStringLiteral("Type") + QString::number(kind);
    QStringList columns{QStringLiteral("Parcels.CadastralNo"),   QStringLiteral("Parcels.RazrIspDoc"),
                        QStringLiteral("Parcels.Elaboration"),   QStringLiteral("Parcels.ID AS PID"),
                        QStringLiteral("Parcels.Area AS PArea"), QStringLiteral("Parcels.CalcNo AS PCalcNo")};
    // A single arg() fills both places: "Cost" gives "Parcels.Cost AS PCost". The prefix keeps the
    // stored values apart from columns of the chain with the same name.
    for (const StoredInput& input : kStoredInputs)
        columns << QStringLiteral("Parcels.%1 AS P%1").arg(QLatin1String(input.column));
    columns << extra;
    return CostChainSelect(CostChainShapeFor(CostChainUse::ResultExport, settings_), settings_, columns,
                           table + QStringLiteral(" JOIN Parcels ON ") + table
                               + QStringLiteral(".ParcelID = Parcels.ID"));
}

void FdRun::beginSeries(const QString& folder, std::string open, std::string close, bool modelling,
                        int analogsPerDocument, bool link)
{
    // Must come before the frame is changed: an open document began with the old open_ and has to
    // end with the old close_, in the old folder.
    flush();
    folder_ = folder;
    // Taken once per series, so the files of one series carry the same day in their names even
    // when midnight passes between them.
    date_ = in_.today().toString(QStringLiteral("yyyyMMdd"));
    open_ = std::move(open);
    close_ = std::move(close);
    modelling_ = modelling;
    analogs_ = analogsPerDocument;
    link_ = link;
}

// Opens a document when the first parcel asks for it, so a series without parcels makes no file.
// The reference is good until the next flush, which empties the same string.
std::string& FdRun::document()
{
    if (doc_.empty()) {
        // Room for a full document at once, but at most 64 MB and 64 KB however large the split
        // size is set; a longer document grows as it is written.
        doc_.reserve(std::size_t(std::min<qint64>(in_.splitBytes, 64 << 20)) + 65536);
        doc_ = head_;
        doc_ += open_;
    }
    return doc_;
}

bool FdRun::writeParcel(const QString& idGroup, const QString& code, bool withCost,
                        const std::vector<const FdFactor*>& factorsOf, const FdParcel& p, const QString& of,
                        unsigned notNumbers)
{
    // A parcel of a modelled subgroup is written without its cost, so bad stored inputs do not
    // hold it back.
    if (withCost && notNumbers != 0) {
        QStringList names;
        // Turns the mask back into names. A mask of 20, that is 4 + 16, stands for entries 2 and 4
        // of kStoredInputs: the correction in roubles and the district's average.
        for (std::size_t i = 0; i < std::size(kStoredInputs); ++i)
            if (notNumbers & (1u << i))
                names << QString::fromUtf8(kStoredInputs[i].name);
        Memo(QStringLiteral("!!!! Участок %1 %2: сохранено не число (%3). Участок не выгружен... !!!!")
                 .arg(QString::fromStdString(p.cadastralNo), of, names.join(QStringLiteral(", "))));
        return false;
    }
    // document() opens the file's text even if this parcel turns out to lack a value. When no
    // parcel of it succeeds, flush sees a count of 0 and drops it.
    const QStringList missing = WriteFdRealEstate(document(), context_, idGroup, code, withCost, factorsOf, p);
    if (missing.isEmpty()) {
        parcelDone();
        return true;
    }
    Memo(QStringLiteral("!!!! Участок %1 %2: нет значения (%3). Участок не выгружен... !!!!")
             .arg(QString::fromStdString(p.cadastralNo), of, missing.join(QStringLiteral(", "))));
    return false;
}

// Returns 0 when nothing is wrong. Of the two base results only the one that the parcel's stored
// kind uses is looked at: where the base is Cost, text in SCCost sets no bit, while text in
// Servitut sets bit 2 and gives 4.
unsigned FdRun::storedNotNumbers(const Rows& rows) const
{
    // The kind stored with the parcel decides here, not the kind whose folder is being written. A
    // kind that is no number counts as 0.
    const int kind = int(rows.Number(kStoredKind).value_or(0));
    const bool byCost = CostChainBaseIsCost(kind, settings_);
    unsigned bits = 0;
    for (std::size_t i = 0; i < std::size(kStoredInputs); ++i) {
        const StoredInput& input = kStoredInputs[i];
        const int column = kFirstStoredInput + int(i);
        if (input.base && byCost != (qstrcmp(input.column, "Cost") == 0))
            continue; // the other base is not read
        // NULL is allowed; only a value that is present and cannot be read as a finite number sets
        // the bit.
        if (!rows.IsNull(column) && !rows.Number(column))
            bits |= 1u << i;
    }
    return bits;
}

// A parcel that meets two kind-3 subgroups raises objects twice, in parcelDone, but parcels once.
// FdCountMessage compares parcels with the total of the project and would come out too high
// without this. The index is the parcel's place in stored_.
void FdRun::countParcel(bool written, std::optional<quint32> kind3Index)
{
    if (!written)
        return;
    if (kind3Index) {
        if (kind3Written_[*kind3Index])
            return;
        kind3Written_[*kind3Index] = true;
    }
    ++r_.parcels;
}

// Called after the parcel's text is in the document. The size is checked here, so a document ends
// between two parcels and may pass the split size by the length of its last parcel, plus the
// closing frame.
void FdRun::parcelDone()
{
    ++r_.objects;
    ++docParcels_;
    if (feedback_ && r_.objects % 50 == 0) {
        // Objects can pass the number of parcels, as kind-3 parcels repeat; the maximum keeps the
        // progress from going beyond its end.
        feedback_->SetProgress(r_.objects, std::max<qint64>(r_.totalParcels, r_.objects));
        // Looked at once in 50 parcels, and the text changes at most once in 100 ms, so the
        // display does not slow the writing.
        if (!statusTimer_.isValid() || statusTimer_.elapsed() >= 100) {
            feedback_->SetStatus(FdProgressText(r_.objects, r_.totalParcels));
            statusTimer_.start();
        }
    }
    if (qint64(doc_.size()) > in_.splitBytes)
        flush();
}

// Does nothing without an open document, so it may be called at the end of every series and again
// at the start of the next. The counts of files, formulas, analogs and links move only after the
// file is written: if writing fails, the exception leaves them at what is on disk.
void FdRun::flush()
{
    if (doc_.empty())
        return;
    if (docParcels_ == 0) { // every parcel of it lacked a value
        doc_.clear();
        return;
    }
    doc_ += close_;
    doc_ += "</Appraise></Package></FD_State_Cadastral_Valuation>";
    // arg() applies to the last literal alone, so a percent sign in the folder's path is not
    // touched. The number is padded to four digits, as in _0007.xml, and simply grows longer after
    // 9999.
    const QString name = folder_ + QStringLiteral("/FD_GKO_") + region_ + u'_' + date_
        + QStringLiteral("_%1.xml").arg(fileNo_, 4, 10, QLatin1Char('0'));
    ++fileNo_;
    if (const QString failed = WriteFdFile(name, doc_); !failed.isEmpty())
        throw FdFailure{failed};
    r_.files << name;
    // The size in bytes as handed to the writer; packageLost later compares it with the size found
    // on disk.
    sizes_.insert(name, qint64(doc_.size()));
    parcelsInFiles_ += docParcels_;
    docParcels_ = 0;
    // Counted per file, since each document of the series repeats the whole frame: a model with 40
    // analogs split into two files adds 2 formulas and 80 analogs.
    if (modelling_)
        ++r_.formulas;
    r_.analogs += analogs_;
    if (link_)
        ++r_.links;
    doc_.clear();
}

// Goes by column names, which also survive the SELECT * that writeMarketKind wraps around the
// query. Throwing here stops the run before the first parcel, instead of letting it read some
// other column as the cost.
FdRun::QueryColumns FdRun::chainColumns(const Rows& rows)
{
    QueryColumns c;
    for (int i = 0; i < sqlite3_column_count(rows.handle()); ++i) {
        const char* name = sqlite3_column_name(rows.handle(), i);
        if (qstrcmp(name, "PArea") == 0)
            c.area = i;
        else if (qstrcmp(name, "TotalSCCost") == 0)
            c.cost = i;
    }
    if (c.area < 0 || c.cost < 0)
        throw FdFailure{QStringLiteral("В запросе стоимости участков нет площади или УПКС.")};
    return c;
}

// The texts are escaped here, once, and go into the XML in this form; the numbers stay empty when
// the stored value is not a finite number.
FdParcel FdRun::parcelOf(const Rows& rows, const QueryColumns& c) const
{
    FdParcel p;
    p.cadastralNo = FdEscape(rows.Text(0));
    p.razrIspDoc = FdEscape(rows.Text(1));
    p.elaboration = FdEscape(rows.Text(2));
    p.area = rows.Number(c.area);
    p.specificCost = rows.Number(c.cost);
    return p;
}

// Kinds 1, 5, 6 and 7: one series with a fixed description, in which the parcels carry the group's
// own number and code. The order by cadastral number and then by ID makes the split into files the
// same from run to run on the same data.
void FdRun::writeOther(int kind, const QString& folder)
{
    const FdGroup& group = groups_[std::size_t(kind - 1)];
    std::string open = "<Other><Evaluation_Group><Description>";
    open += FdEscape(QString::fromUtf8(kDescriptions[kind]));
    open += "</Description><Real_Estates>";
    beginSeries(folder, std::move(open), "</Real_Estates></Evaluation_Group></Other>");
    r_.queries << costQuery(kind, {}) + QStringLiteral(" ORDER BY CadastralNo, PID");
    Rows rows(db_, r_.queries.back());
    const QueryColumns c = chainColumns(rows);
    const QString of = QStringLiteral("по группе №%1").arg(kind);
    // A parcel that cannot be written is named in the memo and passed over; the series goes on.
    // After a cancel the parcels gathered so far are still flushed.
    while (!canceled() && rows.Next())
        countParcel(writeParcel(group.idGroup, group.code, true, {}, parcelOf(rows, c), of, storedNotNumbers(rows)));
    flush();
}

// Opens Markets_Value_v2 down to Real_Estates; marketClose must close the same elements in
// reverse, so the two change together. Callers come here only with a report that passed
// reportProblem.
std::string FdRun::marketOpen(const Report& r)
{
    std::string s = "<Markets_Value_v2><Report>";
    s += element("Date", r.date.toStdString());
    s += element("Number", FdEscape(r.number));
    s += "<Appraiser><FIO>";
    s += element("Surname", FdEscape(r.fio[0]));
    s += element("First", FdEscape(r.fio[1]));
    s += element("Patronymic", FdEscape(r.fio[2]));
    s += "</FIO>";
    s += element("Address", FdEscape(r.address));
    s += "</Appraiser><Real_Estates>";
    return s;
}

std::string FdRun::marketClose(const Report& r)
{
    std::string s = "</Real_Estates>";
    if (!r.path.isEmpty())
        s += "<Applied_Documents><AppliedFile File=\"" + FdEscape(r.path) + "\" Name=\"" + FdEscape(r.fileName)
            + "\" /></Applied_Documents>";
    s += "</Report></Markets_Value_v2>";
    return s;
}

// The report fields a row lacks.
QStringList missingReportFields(const Rows& rows, int first)
{
    const char* const names[6] = {"номер", "дата", "путь к файлу", "имя файла", "ФИО оценщика", "адрес оценщика"};
    QStringList missing;
    for (int i = 0; i < 6; ++i)
        if (rows.Text(first + i).empty())
            missing << QString::fromUtf8(names[i]);
    return missing;
}

// Kinds 2 and 4: one series per appraisal report, in the order the reports
// first appear among the parcels.
void FdRun::writeMarketKind(int kind, const QString& folder)
{
    const FdGroup& group = groups_[std::size_t(kind - 1)];
    const QString table = QStringLiteral("Type") + QString::number(kind);
    QStringList extra, partition;
    for (int i = 0; i < 6; ++i) {
        extra << table + QStringLiteral(".") + QuoteIdent(QString::fromLatin1(kReportFields[i]))
                + QStringLiteral(" AS R%1").arg(i);
        partition << QStringLiteral("R%1").arg(i);
    }
    // Pos numbers the parcels by cadastral number, and FirstPos is the lowest Pos of the same
    // report. For reports A, B, A, C at positions 1 to 4 FirstPos is 1, 2, 1, 4, so the rows come
    // as 1, 3, 2, 4: the parcels of a report stand together, and a change of the six fields marks
    // a new series.
    const QString sql = QStringLiteral("SELECT *, MIN(Pos) OVER (PARTITION BY ") + partition.join(QStringLiteral(", "))
        + QStringLiteral(") AS FirstPos FROM (SELECT *, ROW_NUMBER() OVER (ORDER BY CadastralNo, PID) AS Pos FROM (")
        + costQuery(kind, extra) + QStringLiteral(")) ORDER BY FirstPos, Pos");
    r_.queries << sql;
    Rows rows(db_, sql);
    const QueryColumns c = chainColumns(rows);
    const QString of = QStringLiteral("по группе №%1").arg(kind);
    // Decided at the first row of a report and kept for its other rows. Incomplete names every
    // parcel in the memo; Refused gives one line for the whole report and passes its parcels over
    // without more.
    enum class State { Write, Incomplete, Refused } state = State::Refused;
    std::array<std::string, 6> key;
    bool first = true;
    while (!canceled() && rows.Next()) {
        // first is needed because the key starts as six empty texts, and a first row with all six
        // fields empty would otherwise look like a continuation.
        bool same = !first;
        for (int i = 0; i < 6 && same; ++i)
            same = rows.Text(kFirstExtra + i) == key[std::size_t(i)];
        if (!same) {
            first = false;
            // Ends the previous report's document even when the new report is not written and
            // beginSeries is not reached.
            flush();
            for (int i = 0; i < 6; ++i)
                key[std::size_t(i)] = std::string(rows.Text(kFirstExtra + i));
            if (!missingReportFields(rows, kFirstExtra).isEmpty()) {
                state = State::Incomplete;
            } else {
                const Report report = reportOf(rows.String(kFirstExtra + 1), rows.String(kFirstExtra),
                                               rows.String(kFirstExtra + 4), rows.String(kFirstExtra + 5),
                                               rows.String(kFirstExtra + 2), rows.String(kFirstExtra + 3));
                const QString problem = reportProblem(report, kind);
                state = problem.isEmpty() ? State::Write : State::Refused;
                if (state == State::Refused)
                    Memo(problem);
                else
                    beginSeries(folder, marketOpen(report), marketClose(report), false, 0,
                                !report.path.trimmed().isEmpty());
            }
        }
        if (state == State::Incomplete)
            Memo(QStringLiteral("!!!! Участок %1: не заполнены сведения об отчете о рыночной стоимости (%2) по "
                                "группе №%3. Участок не выгружен... !!!!")
                     .arg(rows.String(0), missingReportFields(rows, kFirstExtra).join(QStringLiteral(", ")),
                          QString::number(kind)));
        if (state != State::Write)
            continue;
        countParcel(writeParcel(group.idGroup, group.code, true, {}, parcelOf(rows, c), of, storedNotNumbers(rows)));
    }
    flush();
}

// Kind 3: one pass over its parcels sorts each into the subgroups whose
// ranges it meets; the subgroups are then written one after another.
void FdRun::writeKind3(const QString& folder)
{
    std::vector<FdSubgroup>& subgroups = groups_[2].subgroups;
    if (subgroups.empty())
        return;
    const QStringList type3 = tableColumns(db_, QStringLiteral("Type3"));
    const QStringList parcels = tableColumns(db_, QStringLiteral("Parcels"));
    const QStringList analogColumns = tableColumns(db_, QStringLiteral("Analogs"));
    const std::size_t n = subgroups.size();
    std::vector<std::vector<RangeTest>> tests(n);
    std::vector<std::vector<int>> testColumns(n);
    std::vector<QString> problems(n);
    // The greatest value of a column is asked of the database once and shared by the subgroups
    // that test it.
    QHash<QString, double> largest;
    // Gives the slot of an expression in a parcel's value row, adding the expression on first use.
    // Place 2 in valueColumns_ becomes alias V2, is read from query column kFirstExtra + 2 = 13,
    // and lies in slot 2 + 3 = 5. Subgroups that test the same expression share the slot.
    auto valueColumn = [this](const QString& expression) {
        qsizetype i = valueColumns_.indexOf(expression);
        if (i < 0) {
            valueColumns_ << expression;
            i = valueColumns_.size() - 1;
        }
        return int(i) + kFirstValue;
    };
    for (std::size_t i = 0; i < n; ++i) {
        FdSubgroup& s = subgroups[i];
        try {
            const std::vector<GroupRange> ranges = ReadGroupRanges(db_, s.id);
            if (const QString refusal = GroupRangesRefusal(db_, s.id, ranges); !refusal.isEmpty()) {
                problems[i] = QStringLiteral("!!!! %1. Участки не выгружены... !!!!").arg(refusal);
                continue;
            }
            tests[i] = GroupRangeTests(
                ranges, [this](qint64 factor) { return GroupFactorColumn(db_, factor); },
                [this, &largest](const QString& column) {
                    if (!largest.contains(column))
                        largest.insert(column, GetType3MaxValue(db_, column));
                    return largest.value(column);
                });
        } catch (const DatabaseError& e) {
            problems[i] = QStringLiteral("!!!! Условие подгруппы \"%1\" не читается: %2. Участки не выгружены... !!!!")
                              .arg(s.name, e.text);
            continue;
        }
        for (const RangeTest& t : tests[i]) {
            // A name that begins with "Type3." is a field of the kind's own table; the six
            // characters are cut off to look it up. Other names are looked up in Parcels and
            // qualified with it in the query.
            const bool own = t.column.startsWith(QLatin1String("Type3."));
            const QString name = own ? t.column.mid(6) : t.column;
            // Checked before the expression enters the shared query: one unknown field there would
            // make the prepare fail for all subgroups. On break testColumns[i] is shorter than
            // tests[i], so it may be used only while problems[i] is empty.
            if (!(own ? type3 : parcels).contains(name, Qt::CaseInsensitive)) {
                problems[i] = QStringLiteral("!!!! Условие подгруппы \"%1\" называет поле \"%2\", которого нет в "
                                             "проекте. Участки не выгружены... !!!!")
                                  .arg(s.name, t.column);
                break;
            }
            testColumns[i].push_back(valueColumn(own ? t.column : QStringLiteral("Parcels.") + QuoteIdent(name)));
        }
        // Kept in modelProblem, not in problems, so the subgroup is refused later and only if it
        // has parcels.
        if (s.aspCode >= 1 && s.modelProblem.isEmpty())
            for (const QString& column : s.modelFactors)
                if (!type3.contains(column, Qt::CaseInsensitive)) {
                    s.modelProblem = QStringLiteral("нет поля фактора \"%1\" у участков 3 ВР").arg(column);
                    break;
                }
        // Comes after the check above, so a field that is missing does not reach the query.
        // writeSubgroup looks the same expressions up again and relies on finding them: the text
        // built here and there must stay the same.
        if (s.aspCode >= 1 && s.modelProblem.isEmpty())
            for (const FdFactor& f : factors_)
                if (s.modelFactors.contains(f.column()))
                    valueColumn(QStringLiteral("Type3.") + f.column());
    }

    QStringList extra;
    for (qsizetype i = 0; i < valueColumns_.size(); ++i)
        extra << valueColumns_[i] + QStringLiteral(" AS V%1").arg(i);
    const int width = int(valueColumns_.size()) + kFirstValue;
    // For each subgroup the places in stored_ of its parcels, in the order of the query, which is
    // then the order in its documents.
    std::vector<std::vector<quint32>> members(n);
    {
        r_.queries << costQuery(3, extra) + QStringLiteral(" ORDER BY CadastralNo, PID");
        Rows rows(db_, r_.queries.back());
        const QueryColumns c = chainColumns(rows);
        std::vector<double> row(std::size_t(width), 0.0);
        qint64 read = 0;
        while (rows.Next()) {
            // This pass only reads, so it asks for a cancel once in 4096 rows. Leaving here is
            // clean of output: no kind-3 document has been begun yet.
            if (++read % 4096 == 0 && canceled())
                return;
            // NaN marks a value that is missing in the table of plain doubles; writeSubgroup turns
            // it back into an empty value.
            const double nan = std::numeric_limits<double>::quiet_NaN();
            row[0] = rows.Number(c.area).value_or(nan);
            row[1] = rows.Number(c.cost).value_or(nan);
            // The mask shares the row of doubles; with five entries it is at most 31, which a
            // double holds exactly.
            row[2] = double(storedNotNumbers(rows));
            for (int v = kFirstValue; v < width; ++v)
                row[std::size_t(v)] = rows.Number(kFirstExtra + v - kFirstValue).value_or(nan);
            bool kept = false;
            // The place this parcel will have if some subgroup takes it. A parcel that none takes
            // is not stored, and the next one gets the same index.
            const auto index = quint32(stored_.size());
            for (std::size_t i = 0; i < n; ++i)
                if (problems[i].isEmpty() && meets(tests[i], testColumns[i], row.data())) {
                    members[i].push_back(index);
                    kept = true;
                }
            if (!kept)
                continue;
            StoredParcel p;
            p.offset = quint32(arena_.size());
            const std::string no = FdEscape(rows.Text(0)), razr = FdEscape(rows.Text(1)),
                              note = FdEscape(rows.Text(2));
            // Offsets are quint32: past that limit they would wrap and point at another parcel's
            // text, so the run stops with a message before anything is appended.
            if (arena_.size() + no.size() + razr.size() + note.size() > std::numeric_limits<quint32>::max())
                throw FdFailure{QStringLiteral("Слишком много текста у участков 3 ВР для одной выгрузки.")};
            p.noLength = quint32(no.size());
            p.razrLength = quint32(razr.size());
            p.noteLength = quint32(note.size());
            arena_ += no;
            arena_ += razr;
            arena_ += note;
            // stored_ and values_ grow together, one entry and one full row per parcel; a step
            // that adds to one without the other would shift the numbers of all later parcels.
            stored_.push_back(p);
            values_.insert(values_.end(), row.begin(), row.end());
        }
    }
    kind3Written_.assign(stored_.size(), false);

    for (std::size_t i = 0; i < n && !canceled(); ++i) {
        const FdSubgroup& s = subgroups[i];
        // Counts a subgroup that is reached, also one that is then refused or has no parcels.
        ++r_.groups;
        if (!problems[i].isEmpty()) {
            Memo(problems[i]);
            continue;
        }
        // No message for a subgroup without parcels, and none about its missing model: the checks
        // below come after this one.
        if (members[i].empty())
            continue;
        // A negative code means that neither a reference parcel nor a model is chosen; 0 leads to
        // an appraisal report in writeSubgroup, 1 and above to a model.
        if (s.aspCode < 0) {
            Memo(noModelLine(s, QStringLiteral("не выбраны ни эталонный участок, ни модель")));
            continue;
        }
        if (s.aspCode >= 1 && !s.modelProblem.isEmpty()) {
            Memo(noModelLine(s, s.modelProblem));
            continue;
        }
        writeSubgroup(s, folder, members[i], tests[i], analogColumns);
        // Swapping with an empty vector gives the memory back, which clear() would keep. The list
        // is not needed again.
        std::vector<quint32>().swap(members[i]);
    }
}

// Returns the XML of the subgroup's analogs, with their number in count. If Analogs lacks a field
// of the model or of the condition, refusal gets its name and nothing is read: the selection names
// these fields in its SQL and would fail on them.
std::string FdRun::analogsOf(const FdSubgroup& s, const std::vector<RangeTest>& tests,
                             const QStringList& analogColumns, int& count, QString& refusal)
{
    for (const QString& column : s.modelFactors)
        if (!analogColumns.contains(column, Qt::CaseInsensitive)) {
            refusal = column;
            return {};
        }
    // The tests are written for the parcels' tables, so the table name is cut off before the field
    // is looked up among the analogs.
    for (const RangeTest& t : tests) {
        const QString name = t.column.startsWith(QLatin1String("Type3.")) ? t.column.mid(6) : t.column;
        if (!analogColumns.contains(name, Qt::CaseInsensitive)) {
            refusal = t.column;
            return {};
        }
    }
    // The training sample as the modelling takes it.
    std::string out;
    count = 0;
    for (const AnalogRow& row :
         LoadGroupAnalogs(db_, GroupWhereClause(tests), AnalogSample::Training, s.modelFactors)) {
        if (row.Exclude)
            continue;
        FdAnalog a;
        auto number = [](double value, bool null) { return null ? std::nullopt : std::optional<double>(value); };
        a.area = number(row.Area, row.AreaNull);
        a.source = row.Source;
        a.cost = number(row.Cost, row.CostNull);
        for (std::size_t k = 0; k < row.FactorValues.size(); ++k)
            a.values.push_back(number(row.FactorValues[k], row.FactorNull[k]));
        // An analog that lacks a value is named in the memo and left out of count, while the
        // subgroup is still written with the others.
        const QStringList missing = WriteFdAnalog(out, context_, s, factors_, a);
        if (missing.isEmpty())
            ++count;
        else
            Memo(QStringLiteral("!!!! Объект-аналог \"%1\" (ID %2) %3: нет значения (%4). Объект-аналог не "
                                "выгружен... !!!!")
                     .arg(row.Name, QString::number(row.ID), subgroupOf(s), missing.join(QStringLiteral(", "))));
    }
    return out;
}

QString FdRun::subgroupOf(const FdSubgroup& s) const
{
    return QStringLiteral("подгруппы \"%1\"").arg(s.name);
}

// Writes one subgroup from the stored parcels. With code 0 the parcels go under an appraisal
// report with their cost; otherwise under a model, with the values of its factors and no cost.
// Either way the frame is fixed by beginSeries before the first parcel.
void FdRun::writeSubgroup(const FdSubgroup& s, const QString& folder, const std::vector<quint32>& rows,
                          const std::vector<RangeTest>& tests, const QStringList& analogColumns)
{
    // Subgroup 12 becomes group 3012.
    const QString idGroup = QString::number(s.id + 3000);
    const QString& code = groups_[2].code;
    std::vector<const FdFactor*> factorsOf;
    std::vector<int> valueIndex;
    if (s.aspCode == 0) {
        const Report report = reportOf(s.docDate, s.docNo, s.appraisersFIO, s.appraisersAddr, s.file, s.fileName);
        const QString problem = reportProblem(report, 3);
        if (!problem.isEmpty()) {
            Memo(problem);
            return;
        }
        beginSeries(folder, marketOpen(report), marketClose(report), false, 0, !report.path.trimmed().isEmpty());
    } else {
        // Analogs come before the frame, because the closing part of each document contains them
        // and their number is passed to beginSeries.
        int count = 0;
        QString refused;
        const std::string analogs = analogsOf(s, tests, analogColumns, count, refused);
        if (!refused.isEmpty()) {
            Memo(QStringLiteral("!!!! Объекты-аналоги подгруппы \"%1\" не отбираются: у объектов-аналогов нет поля "
                                "\"%2\", которое называют условие или модель подгруппы. Участки не выгружены... !!!!")
                     .arg(s.name, refused));
            return;
        }
        // Goes through factors_ and not through the model's own list, so factorsOf and valueIndex
        // keep one order and stay parallel: the k-th value of a parcel belongs to the k-th factor.
        // A name not found would give -1 + 3 = 2, the slot of the mask, so writeKind3 must have
        // registered each of these.
        for (const FdFactor& f : factors_)
            if (s.modelFactors.contains(f.column())) {
                factorsOf.push_back(&f);
                valueIndex.push_back(int(valueColumns_.indexOf(QStringLiteral("Type3.") + f.column())) + kFirstValue);
            }
        std::string open = "<Statistical_Modelling><Group_Real_Estate_Modelling ID_Group=\"";
        // The attribute takes at most 12 characters; of a longer number its last 12 are kept.
        open += (idGroup.size() > 12 ? idGroup.right(12) : idGroup).toStdString();
        open += "\">";
        open += element("Rating_Model", FdEscape(FdFormula(s)));
        open += "<Real_Estates>";
        std::string close = "</Real_Estates>";
        // The analogs are ready XML whose texts are already escaped, and must not be escaped
        // again.
        close += element("Object_Analogue", analogs);
        std::string codings;
        WriteFdModelFactors(codings, s, factors_);
        close += element("Evaluative_Factors_Modelling", codings);
        close += "</Group_Real_Estate_Modelling></Statistical_Modelling>";
        beginSeries(folder, std::move(open), std::move(close), true, count);
    }
    // Must equal the width of the rows that writeKind3 stored.
    const std::size_t width = std::size_t(valueColumns_.size()) + kFirstValue;
    // One object serves all the parcels, so its strings reuse their memory; every field is set
    // anew for each parcel.
    FdParcel p;
    for (const quint32 index : rows) {
        if (canceled())
            break;
        const StoredParcel& sp = stored_[index];
        const double* v = values_.data() + std::size_t(index) * width;
        p.cadastralNo.assign(arena_, sp.offset, sp.noLength);
        p.razrIspDoc.assign(arena_, std::size_t(sp.offset) + sp.noLength, sp.razrLength);
        p.elaboration.assign(arena_, std::size_t(sp.offset) + sp.noLength + sp.razrLength, sp.noteLength);
        auto value = [](double x) { return std::isnan(x) ? std::nullopt : std::optional<double>(x); };
        p.area = value(v[0]);
        p.specificCost = value(v[1]);
        p.factorValues.clear();
        for (const int i : valueIndex)
            p.factorValues.push_back(value(v[i]));
        // The cost is asked for with code 0 alone, and the mask from slot 2 matters only then. The
        // index lets countParcel tell a parcel that another subgroup has already written.
        countParcel(writeParcel(idGroup, code, s.aspCode == 0, factorsOf, p, subgroupOf(s), unsigned(v[2])), index);
    }
    flush();
}

// The folder of the documents of a kind in the package.
QString kindFolderName(const FdGroup& group)
{
    // Run measures these names before the package is made and creates the folders by them later,
    // both through this function, so the length checked is the length used.
    return QStringLiteral("НУВА (") + group.name + u')';
}

// The package's n-th name: the project's name and "_FD_GKO", from the
// second on numbered; a numbered name that would not fit is cut the way a
// temporary name is, keeping the number whole.
QString packageName(const QString& project, int n, int limit)
{
    // The first name is not cut: Run refuses the export beforehand if it does not fit. Numbers
    // have four digits, so the second package of project X is X_FD_GKO_0002.
    const QString first = project + QStringLiteral("_FD_GKO");
    return n == 1 ? first
                  : FittedName(project, QStringLiteral("_FD_GKO_%1").arg(n, 4, 10, QLatin1Char('0')), limit);
}

void FdRun::Run()
{
    // Everything the package holds is read as the file was at one moment:
    // the subgroups listed agree with their ranges and the parcels.
    const ReadTransaction read(db_);
    QString warning;
    settings_ = ReadCostChainSettings(qdb_, warning);
    if (!settings_.settingsError.isEmpty())
        throw FdFailure{settings_.settingsError};
    r_.totalParcels = QueryValue(db_, QStringLiteral("SELECT COUNT(ID) FROM Parcels")).toLongLong();
    // The region is the first two characters of the setting. Without it no folder is made and
    // startTime stays 0: Finish then has nothing to do, and RecordFdExport writes no history.
    region_ = ReadProjectSetting(qdb_, QStringLiteral("KLADR")).left(2);
    if (region_.isEmpty()) {
        r_.regionMissing = true;
        Memo(QStringLiteral("Отсутствует КЛАДР региона!!!"));
        return;
    }
    r_.startTime = NowTDateTime();
    context_.requisites = &in_.requisites;
    context_.regionCode = region_;
    context_.costDecimals = settings_.lenSCCost;

    // The package is written under a temporary name of this computer and
    // process and named when the run ends (Finish); what a killed run of this
    // computer left is removed. Another computer's folder in a shared folder
    // stays: its process cannot be seen from here.
    // The temporary name keeps the computer, the process and "_FD_GKO"
    // whole and cuts the project's name where the whole would not fit.
    project_ = QFileInfo(in_.projectFileName).completeBaseName();
    const int limit = FileNameLimit(in_.folder);
    const auto cannotMake = [this](const QString& cause) {
        return FdFailure{QStringLiteral("Не удалось создать папку выгрузки в папке \"%1\": %2")
                             .arg(QDir::toNativeSeparators(in_.folder), cause)};
    };
    // Eight hexadecimal digits whatever the number, so every tail made here has the same length,
    // and tail(0) can stand for it in the check below.
    const auto tail = [](quint32 random) {
        return QStringLiteral("_FD_GKO.") + ComputerTag() + u'.' + ProcessTag() + u'-'
            + QStringLiteral("%1").arg(random, 8, 16, QLatin1Char('0')) + QStringLiteral(".part");
    };
    // Every name of the package fits before anything is written: its own
    // (its numbered ones are cut to fit), and the paths of its documents in
    // a kind folder of the longest name, under the temporary name, which is
    // as long as any of the package's names or longer.
    int deepest = 0;
    // Counted in bytes of UTF-8, as the file system counts: a Cyrillic letter takes two.
    for (const FdGroup& group : FdKindGroups())
        deepest = std::max(deepest, int(kindFolderName(group).toUtf8().size()));
    const int temporaryBytes = int(TemporaryName(project_, tail(0), limit).toUtf8().size());
    // The two ones are the separators, before and after the kind folder's name.
    QString refusal = FolderPathRefusal(in_.folder, temporaryBytes + 1 + deepest + 1);
    if (refusal.isEmpty())
        refusal = NameLengthRefusal(QDir(in_.folder).filePath(packageName(project_, 1, limit)));
    if (!refusal.isEmpty())
        throw cannotMake(refusal);
    // Has to match the tail built above: computer and process as named groups, then a hyphen,
    // eight hexadecimal digits and .part. If one changes without the other, leftovers of ended
    // processes are no longer recognised.
    const QRegularExpression kind(QStringLiteral("^\\..*_FD_GKO\\.(?<computer>.+)\\.(?<pid>\\d+)-[0-9a-f]{8}\\.part$"));
    RemoveTempFoldersOfGoneProcesses(in_.folder, QStringLiteral(".*_FD_GKO.*.part"), kind);
    // A name already taken is tried again with another random number, ten attempts in all; any
    // other error ends the run at once. temporary_ is set only after the identity of the new
    // folder is known, which also ends the loop.
    for (int attempt = 0; temporary_.isEmpty(); ++attempt) {
        const QString candidate
            = QDir(in_.folder).filePath(TemporaryName(project_, tail(QRandomGenerator::global()->generate()), limit));
        if (const int error = MakeFolder(candidate, false); error == 0) {
            const std::optional<FileIdentity> made = IdentityOfName(candidate);
            if (!made)
                throw cannotMake(SystemErrorText(errno));
            temporary_ = candidate;
            temporaryId_ = *made;
        } else if (error != EEXIST || attempt == 9) {
            throw cannotMake(SystemErrorText(error));
        }
    }
    const QString package = temporary_;
    r_.packageFolder = package;

    groups_ = FdKindGroups();
    // Index 2 is kind 3, as groups_ is indexed by kind - 1. The subgroups must be in place before
    // the head is built, since the list of groups is written from groups_.
    groups_[2].subgroups = LoadFdSubgroups(db_);
    factors_ = LoadFdFactors(db_);
    head_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><FD_State_Cadastral_Valuation Version=\"02\">";
    WriteFdGeneralInformation(head_, context_);
    head_ += "<Package>";
    WriteFdGroupList(head_, groups_);
    WriteFdFactorList(head_, factors_);
    head_ += "<Appraise>";

    // Each kind gets its folder, even if no document comes into it.
    for (int kind = 1; kind <= 7 && !canceled(); ++kind) {
        const QString folder = QDir(package).filePath(kindFolderName(groups_[std::size_t(kind - 1)]));
        // Never made again with the package's folder when that is gone (a
        // folder, no link, of that name may be there).
        if (const int error = MakeFolder(folder, true); error != 0)
            throw FdFailure{QStringLiteral("Не удалось создать папку \"%1\": %2")
                                .arg(QDir::toNativeSeparators(folder), SystemErrorText(error))};
        // Listed once it exists: packageLost demands every folder named here.
        kindFolders_ << folder;
        if (kind == 3) {
            writeKind3(folder);
        } else {
            // The other kinds count as one group each; writeKind3 counts its subgroups itself.
            ++r_.groups;
            if (kind == 2 || kind == 4)
                writeMarketKind(kind, folder);
            else
                writeOther(kind, folder);
        }
        if (feedback_)
            feedback_->SetProgress(r_.objects, std::max<qint64>(r_.totalParcels, r_.objects));
    }
}

// lstat does not follow a link, so a link put under the folder's name is not taken for it. The
// identity then tells this run's folder from another one made later under the same name.
bool FdRun::ownFolder() const
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(temporary_).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && IdentityOfName(temporary_) == temporaryId_;
}

// Takes from the list of what is on disk each folder and file the run knows of. Something that
// cannot be taken was deleted, a different size means a changed file, and whatever is left over
// was added by others. The first difference found is the one told.
QString FdRun::packageLost() const
{
    const QString folder = QDir::toNativeSeparators(temporary_);
    if (!ownFolder())
        return QStringLiteral("Папка выгрузки \"%1\" удалена или заменена во время выгрузки; пакет не сохранен.")
            .arg(folder);
    const auto relative = [&](const QString& path) {
        return QDir::toNativeSeparators(QDir(temporary_).relativeFilePath(path));
    };
    const auto gone = [&](const QString& what, const QString& path) {
        return QStringLiteral("Из папки выгрузки \"%1\" во время выгрузки удален%2 \"%3\"; пакет не сохранен.")
            .arg(folder, what, relative(path));
    };
    // What the folder holds, by path: a folder (-1) or a file's size; a
    // link or anything else is -2.
    QHash<QString, qint64> held;
    // Hidden and system entries are asked for too, so that an added one does not go unnoticed. The
    // paths begin with temporary_ as it is spelled there, just as kindFolders_ and r_.files do,
    // and can be compared as text.
    QDirIterator it(temporary_, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st = {};
        const bool there = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
        held.insert(path, !there ? -2 : S_ISDIR(st.st_mode) ? -1 : S_ISREG(st.st_mode) ? qint64(st.st_size) : -2);
    }
    // take() gives 0 for a path that is not there, which also differs from -1, so a missing
    // folder, a file in its place and a link all count as gone.
    for (const QString& kindFolder : kindFolders_)
        if (held.take(kindFolder) != -1)
            return gone(QStringLiteral("а папка"), kindFolder);
    for (const QString& file : r_.files) {
        // Absent is given the same -2 as a link, so one test covers both; an empty file has size 0
        // and goes on to the comparison of sizes.
        const qint64 size = held.value(file, -2);
        held.remove(file);
        if (size < 0)
            return gone(QStringLiteral(" файл"), file);
        if (size != sizes_.value(file))
            return QStringLiteral("Файл \"%1\" в папке выгрузки \"%2\" изменен во время выгрузки: записано байт: %3, "
                                  "в файле: %4; пакет не сохранен.")
                .arg(relative(file), folder, QString::number(sizes_.value(file)), QString::number(size));
    }
    if (!held.isEmpty()) {
        QStringList added = held.keys();
        // A hash has no fixed order; sorting makes the name in the message the same for the same
        // contents.
        added.sort();
        return QStringLiteral("В папку выгрузки \"%1\" во время выгрузки добавлен%2 \"%3\"; пакет не сохранен.")
            .arg(folder, held.value(added.first()) == -1 ? QStringLiteral("а папка") : QStringLiteral(" файл"),
                 relative(added.first()));
    }
    return {};
}

// Deletes the folder only if it is still the run's own: one that took its name is left alone.
// Clearing temporary_ makes a second Finish do nothing. With lost set the list of files is emptied
// as well, since none of them is kept; without it the run simply had no document.
void FdRun::discard(bool lost)
{
    if (ownFolder())
        DiscardFolder(temporary_);
    r_.packageFolder.clear();
    temporary_.clear();
    lost_ = lost;
    if (lost)
        r_.files.clear();
}

bool FdRun::Finish(QString& error)
{
    if (temporary_.isEmpty())
        return true;
    // Checked before the question whether any document was written, so a folder that was tampered
    // with is told even when the run wrote nothing.
    if (const QString lost = packageLost(); !lost.isEmpty()) {
        discard(true);
        error = lost;
        return false;
    }
    // A run that wrote no document leaves no package.
    if (r_.files.isEmpty()) {
        discard(false);
        return true;
    }
    // Tries the numbered names up to 9999 and is given packageLost to ask again, which covers the
    // time between the check above and the naming.
    const PlaceFolderResult placed = PlaceFolder(
        temporary_,
        [this](int n) {
            return QDir(in_.folder).filePath(packageName(project_, n, FileNameLimit(in_.folder)));
        },
        9999, [this] { return packageLost(); });
    if (!placed.placed) {
        // A flush that failed because the folder went away says less than
        // this. A package that cannot have its name is not kept under the
        // temporary one, which no one would look for and a later run would
        // take for a leftover.
        const QString lost = placed.refused ? placed.cause : packageLost();
        // The reason is fetched before this, because discard clears temporary_, which packageLost
        // reads.
        discard(true);
        error = !lost.isEmpty()
            ? lost
            : QStringLiteral("Не удалось дать папке выгрузки ее имя: %1; пакет не сохранен.").arg(placed.cause);
        return false;
    }
    // The files were listed under the temporary folder; that prefix is exchanged for the final
    // one. It needs the length of temporary_, which is therefore cleared last.
    for (QString& file : r_.files)
        file = placed.target + file.mid(temporary_.size());
    // An earlier error may name a file by its temporary path, which no longer exists after the
    // renaming.
    r_.error.replace(QDir::toNativeSeparators(temporary_), QDir::toNativeSeparators(placed.target));
    r_.packageFolder = placed.target;
    temporary_.clear();
    return true;
}

} // namespace

// Lets no exception of the run out: whatever Run throws becomes the result's error, and the steps
// after it follow for a finished, cancelled or failed run alike. The order is fixed: correct the
// count, let Finish name or drop the package, then write the memo, which tells the final paths.
FdExportResult RunFdExport(const QSqlDatabase& db, const FdExportInput& in, Feedback* feedback)
{
    FdExportResult result;
    FdRun run(db, in, feedback, result);
    try {
        run.Run();
    } catch (const FdFailure& e) {
        result.error = e.text;
    } catch (const DatabaseError& e) {
        result.error = e.text;
    } catch (const std::exception& e) {
        result.error = QStringLiteral("Ошибка выгрузки в Фонд данных ГКО: ") + ExceptionText(e);
    }
    result.endTime = NowTDateTime();
    // After a cancel this is not needed, as the loops flush what they hold. After a failure the
    // open document is lost, and its parcels were already counted in objects.
    if (result.Failed()) // the parcels of a document that was not written are in no file
        result.objects = run.ParcelsInFiles();
    // Cancelled or failed alike, what was written keeps the package's name.
    QString unplaced;
    const bool named = run.Finish(unplaced);
    // A lost package is the failure: what failed before was most likely
    // its consequence (a file that could not be made in a folder gone).
    QString before;
    // The earlier error is kept in before and comes as a second line of the memo, so the cause
    // found first is not lost.
    if (!named && (run.Lost() || !result.Failed())) {
        before = result.error;
        result.error = unplaced;
    }
    if (run.Lost())
        result.objects = 0;
    if (feedback)
        feedback->SetStatus(FdProgressText(result.objects, result.totalParcels));
    const QString kept = result.packageFolder.isEmpty()
        ? QString()
        : QStringLiteral("Записанное сохранено в папке \"%1\".").arg(QDir::toNativeSeparators(result.packageFolder));
    if (result.Failed()) {
        run.Memo(QStringLiteral("!!!! Выгрузка остановлена: %1").arg(result.error));
        if (!before.isEmpty())
            run.Memo(QStringLiteral("!!!! %1").arg(before));
        else if (!named && result.error != unplaced)
            run.Memo(QStringLiteral("!!!! %1").arg(unplaced));
        if (result.files.isEmpty()) {
            if (!run.Lost()) // the error says that nothing is kept
                run.Memo(QStringLiteral("Файлы не записаны."));
        } else {
            run.Memo(QStringLiteral("Записаны файлы (%1), участков в них: %2:")
                         .arg(QString::number(result.files.size()), QString::number(result.objects)));
            for (const QString& f : result.files)
                run.Memo(QDir::toNativeSeparators(f));
        }
        if (!kept.isEmpty())
            run.Memo(kept);
        return result;
    }
    // A cancelled run still gets the summary below, with the counts of what was written. A failed
    // one has returned already.
    if (result.canceled)
        run.Memo(QStringLiteral("Выгрузка прервана. ")
                 + (kept.isEmpty() ? QStringLiteral("Файлы не записаны.") : kept));
    run.Memo(QStringLiteral("Выгружено:"));
    run.Memo(QStringLiteral("Объектов оценки: %1").arg(result.objects));
    run.Memo(QStringLiteral("Файлов XML: %1").arg(result.files.size()));
    run.Memo(QStringLiteral("Групп: %1").arg(result.groups));
    run.Memo(QStringLiteral("Формул: %1").arg(result.formulas));
    run.Memo(QStringLiteral("Объектов-аналогов: %1").arg(result.analogs));
    run.Memo(QStringLiteral("Ссылок на приложенные документы: %1").arg(result.links));
    return result;
}

FdExportJob::FdExportJob(const QString& projectPath, FdExportInput input)
    : DatabaseJob(projectPath), input_(std::move(input))
{ }

// Failure is asked for before cancelling: a cancelled run whose package was then lost has an error
// and is reported as failed. The result goes along in all three cases, with its memo and counts.
JobResult FdExportJob::RunOn(QSqlDatabase& db, Feedback& feedback)
{
    const FdExportResult result = RunFdExport(db, input_, &feedback);
    if (result.Failed())
        return JobResult::Failed(result.error, result);
    if (result.canceled)
        return JobResult::Canceled(result);
    return JobResult::Done(result);
}

// A cancelled run is recorded too, with the objects it wrote. A start time of 0 means that the run
// ended before any work began.
void RecordFdExport(Tdm& module, const FdExportResult& result)
{
    if (result.Failed() || result.regionMissing || result.startTime == 0)
        return;
    WriteHistoryRow(module, {QStringLiteral("aParcelsTotal"), HistoryOp::SaveFDXML, result.startTime, result.endTime, result.objects});
}

// Empty means that there is nothing to tell: the run was cut short, or every parcel of the project
// went out. It goes by parcels, not by objects, since an object count raised by repeated kind-3
// parcels could hide some that are missing.
QString FdCountMessage(const FdExportResult& result)
{
    if (result.canceled || result.Failed() || result.totalParcels == result.parcels)
        return {};
    const auto parcels = [](qint64 n) { return ParcelsText(n); };
    return QStringLiteral("Выгружено %1!!!\nВсего в базе данных %2.").arg(parcels(result.parcels), parcels(result.totalParcels));
}

// Shared by the running status and the last one. done may be larger than total when kind-3 parcels
// belong to several subgroups.
QString FdProgressText(qint64 done, qint64 total)
{
    return QStringLiteral("Выгружено %1 из %2").arg(ParcelsText(done), QString::number(total));
}
