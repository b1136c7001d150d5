#pragma once
// The export for the data fund of state cadastral valuation: the whole
// valuation as a package of "FD_State_Cadastral_Valuation" documents.
//
//   <folder>/<project>_FD_GKO[_NNNN]/НУВА (k группа)/FD_GKO_<RR>_<yyyymmdd>_NNNN.xml
//
// One subfolder per kind of calculation (made also for a kind without
// parcels). Kinds 1, 5, 6 and 7 give "Other" documents, kinds 2 and 4 and the
// kind-3 subgroups valued by a reference parcel "Markets_Value_v2" documents
// (one series per appraisal report), the kind-3 subgroups valued by a model
// "Statistical_Modelling" documents with the formula, the training analogs
// and the factor codings. Every document is UTF-8 text on one line; a new
// document starts after the parcel that took the current one past
// splitBytes (the parcel stays whole). Files are numbered across the whole
// package and written through WriteFdFile. The package folder itself is
// made under a temporary name of the computer and the process
// (".<project>_FD_GKO.<computer>.<pid>-XXXXXXXX.part", the project's name cut
// where the whole would be longer than a name may be; a first name longer
// than that, or a folder too deep for the documents' paths, is refused
// naming its length before anything is written) and is put in place under
// its final name, the first free one, when the run ends (PlaceFolder), also
// after a cancel or a failure, keeping what was written; a numbered name is
// cut as the temporary one is, the number kept whole. A run that wrote no
// document leaves no package. The package is whole or absent: its kind
// folders are made in the folder the run made, never with it, and right
// before it is placed the folder must still be that one (device and inode)
// holding what the run wrote and nothing else: every kind folder, every file
// at the size it was written; otherwise, or where it cannot be given a name,
// the run fails saying so, places nothing and removes it: no run's work is
// left under a temporary name. A later run removes such folders of
// processes of this computer that are gone (killed while they wrote); those
// of other computers sharing the folder stay.
//
// Parcels come in the order of their cadastral numbers; groups, factors and
// labels by their ID. Kind-3 parcels are read once: each is sorted into every
// subgroup whose ranges it meets, and the subgroups are then written one
// after another.
#include <QDate>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/data/ChangeHistory.h"
#include "shell/data/DatabaseJob.h"
#include "shell/data/Session.h"

class Feedback;
class Tdm;
struct sqlite3;

// ---- Requisites (kept in FdFields) --------------------------------------------

struct FdAppraiser {
    QString surname, first, patronymic, organisation;
};

struct FdRequisites {
    QDate dateDoc, started, stopped, reportDate, dateValuation;
    QString nDoc, nameDoc;
    QString customerName, customerOGRN, customerAddress;
    bool juridic = true;
    QString juridicName, juridicOGRN, juridicAddress;
    QString individualSurname, individualFirst, individualPatronymic, individualAddress;
    QString reportNumber;
    // The rows of the employee grid; an empty grid (nothing entered) has one
    // blank row.
    std::vector<FdAppraiser> appraisers{FdAppraiser{}};
    bool appraisersEntered = false;
};

// The stored values: Field -> Value, Field being the name of the dialog's
// control ("edNDoc", "rbJuridic" "true"/"false", dates "dd.mm.yyyy",
// "sgORows" and the grid's cells "sgO c:r").
using FdFieldValues = QMap<QString, QString>;
FdFieldValues FdFieldsOf(const FdRequisites& r);
// The requisites from stored values over the defaults: a value not stored
// (or a date that does not read) keeps the default. Without a stored choice
// of the executor it stays juridical.
FdRequisites FdRequisitesFrom(const FdFieldValues& values, const FdRequisites& defaults);
// The dates a new dialog shows for `today`.
FdRequisites FdDefaultRequisites(const QDate& today);
FdFieldValues ReadFdFields(sqlite3* db);
// Stores every value (an empty text included) in one transaction; rows not
// named stay. Throws DatabaseError, also when the session's user may not
// change the project (nothing is stored then).
void WriteFdFields(sqlite3* db, const Session& session, const FdFieldValues& values);

// ---- Gathered valuation ---------------------------------------------------------

struct FdLabel {
    QString id; // FQValues.ID
    QString value; // FQValues.FValue
    int code = 0;
    double labelValue = 0; // as the model stores it
};

struct FdFactor {
    QString id;
    QString name;
    bool numeric = false;
    QString unit;
    std::vector<FdLabel> labels;
    QString column() const { return (numeric ? QStringLiteral("FF") : QStringLiteral("FI")) + id; }
};

struct FdSubgroup {
    qint64 id = 0;
    qint64 parentId = 0;
    QString name;
    int aspCode = -1; // -1: no valuation row
    QStringList modelFactors; // FF<id> / FI<id>, coefficient order
    std::vector<double> coefficients; // modelFactors.size() + 1, intercept first
    std::vector<FdFactor> factors; // per model factor: id, numeric flag, labels
    QString modelProblem; // why the stored model cannot be used (empty: it can)
    // Report of a reference-parcel subgroup (from its valuation row).
    QString docDate, docNo, appraisersFIO, appraisersAddr, file, fileName;
};

struct FdGroup {
    QString idGroup; // "1" .. "7"
    QString name; // "k группа"
    QString code;
    std::vector<FdSubgroup> subgroups; // kind 3 only
};

// The seven kinds with their codes.
std::vector<FdGroup> FdKindGroups();
// The leaf groups of the grouping tree with their valuation rows.
std::vector<FdSubgroup> LoadFdSubgroups(sqlite3* db);
// Every factor that takes part in a grouping, with its values.
std::vector<FdFactor> LoadFdFactors(sqlite3* db);

// ---- Text -----------------------------------------------------------------------

// Escapes < > & ' " , writes tab, line feed and carriage return as character
// references (so that every text reads back as it was, in an attribute too)
// and drops the control characters XML does not allow; the result is UTF-8.
std::string FdEscape(const QString& text);
// The same for UTF-8 text (as the database gives it).
std::string FdEscape(std::string_view utf8);
// "УПКС = 12.5+0.75*F12+-3.2*F7" and the two other forms.
QString FdFormula(const FdSubgroup& subgroup);
// Surname, first name and patronymic of a one-line text; empty parts for a
// text of no or several lines.
std::array<QString, 3> SplitFIO(const QString& fullName);
// The qualitative code of a stored value: integer part of value + 0.5.
int FdQualitativeCode(double value);

struct FdSectionContext {
    const FdRequisites* requisites = nullptr;
    QString regionCode;
    int costDecimals = 2;
};
void WriteFdGeneralInformation(std::string& out, const FdSectionContext& context);
void WriteFdGroupList(std::string& out, const std::vector<FdGroup>& groups);
void WriteFdFactorList(std::string& out, const std::vector<FdFactor>& factors);

// One parcel as the documents carry it; its texts escaped (FdEscape).
struct FdParcel {
    std::string cadastralNo;
    std::optional<double> area, specificCost;
    std::string razrIspDoc, elaboration;
    // The values of the subgroup's model columns present in the factor list,
    // in factor-list order (kind 3 with a model only).
    std::vector<std::optional<double>> factorValues;
};
// Real_Estate; factorsOf: the factor-list entries whose values the parcel
// carries (parallel to factorValues), none outside a model. A value that is
// not there (or is no number) is never written as 0: a parcel without its
// specific cost (withCost), its area or a factor value is not written, and
// the names of the values it lacks are returned (none when it was written).
QStringList WriteFdRealEstate(std::string& out, const FdSectionContext& context, const QString& idGroup,
                              const QString& groupCode, bool withCost, const std::vector<const FdFactor*>& factorsOf,
                              const FdParcel& parcel);

struct FdAnalog {
    std::optional<double> area, cost;
    QString source;
    std::vector<std::optional<double>> values; // per model factor
};
// Object_Analog of one training analog; one without its area, price or a
// value of a factor it carries is not written, and the names of what it
// lacks are returned (none when it was written).
QStringList WriteFdAnalog(std::string& out, const FdSectionContext& context, const FdSubgroup& subgroup,
                          const std::vector<FdFactor>& factors, const FdAnalog& analog);
// Evaluative_Factor_Modelling of every model factor.
void WriteFdModelFactors(std::string& out, const FdSubgroup& subgroup, const std::vector<FdFactor>& factors);

// ---- The run ----------------------------------------------------------------------

struct FdExportInput {
    QString folder; // the package folder goes into it
    QString projectFileName; // "Кадастр.nuva"
    FdRequisites requisites;
    qint64 splitBytes = 3'500'000;
    // The day of the file names, asked when a kind or subgroup starts.
    std::function<QDate()> today = [] { return QDate::currentDate(); };
};

struct FdExportResult {
    QString packageFolder;
    QStringList files;
    // Written; after a failure, the parcels of the files written.
    int objects = 0, groups = 0, formulas = 0, analogs = 0, links = 0;
    // The parcels written: a kind-3 parcel of several subgroups is one parcel
    // (and as many objects).
    qint64 parcels = 0;
    qint64 totalParcels = 0; // in the project
    bool canceled = false;
    bool regionMissing = false;
    QString error;
    QStringList memo; // the protocol as the progress form shows it
    QStringList queries; // the parcel statements the run read, in order
    TDateTime startTime = 0, endTime = 0;
    bool Failed() const { return !error.isEmpty(); }
};

// One run; never throws. Memo lines go to the result and to the feedback.
FdExportResult RunFdExport(const QSqlDatabase& db, const FdExportInput& in, Feedback* feedback = nullptr);

// Writes one document of the package, replacing a file of that name whole
// (ReplaceFile); empty, or the failure in Russian naming the file.
QString WriteFdFile(const QString& fileName, const std::string& bytes);

// The run on its own connection; its result carries the FdExportResult
// however the run ends (result.Value<FdExportResult>()).
class FdExportJob : public DatabaseJob {
public:
    FdExportJob(const QString& projectPath, FdExportInput input);

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback& feedback) override;

private:
    FdExportInput input_;
};


// The change-history row of a run that got to writing and did not fail:
// object "aParcelsTotal", operation "tbSaveFDXML", the parcels written.
void RecordFdExport(Tdm& module, const FdExportResult& result);

// "Выгружено %d участков!!!" with the parcels of the project, when the
// parcels written and those of the project differ and the run was not
// cancelled; empty otherwise.
QString FdCountMessage(const FdExportResult& result);
// "Выгружено %d участков из %d".
QString FdProgressText(qint64 done, qint64 total);
