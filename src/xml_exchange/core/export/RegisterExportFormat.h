#pragma once
// The pieces of the register XML documents that are plain rules: how their
// numbers are written, how their files are named, and the requisites the
// documents carry (kept as project settings) with their checks.
#include "platform/Job.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

class Tdm;
struct Session;

// ---- File names ----------------------------------------------------------------

// The files of one run, rebuilt from their parts for every file; the folder
// is never searched or rewritten.
//   LandValuation:    <folder>/COST_<sender>_<recipient>_<region>_<ddmmyyyy>_NNNN.xml
//   CostDictionary:   <folder>/CCD_<sender>_<ddmmyyyy>_0001.xml
//   RealtyEntry:      <folder>/<guid>/interact_entry_realty_<guid>_NNNN.xml
// The characters \ / : * ? " < > | are dropped from the stem (the sender's
// name may hold them). NNNN is the number with at least four digits.
struct ExportNaming {
    enum class Kind { LandValuation, CostDictionary, RealtyEntry };
    Kind kind = Kind::LandValuation;
    QString folder;
    QString sender; // trimmed sender's name
    QString recipient; // trimmed recipient's code
    QDate date; // the day of the export
    QString guid; // realty entry

    // The stem without number and extension (the region of LandValuation).
    QString Stem(const QString& region = {}) const;
    // The folder the files go to (the GUID folder of a realty entry).
    QString FileFolder() const;
    QString FileName(const QString& region, int number) const;
};

// ---- Requisites -------------------------------------------------------------

// What the documents carry beside the parcels, as the project settings hold
// it. Dates are stored "yyyy-mm-dd"; older projects kept them as the short
// date "dd.mm.yyyy", which is still read.
struct RegisterRequisites {
    QDate documentDate; // DocumentDate: the valuation date
    QString nDoc; // DocumentN_doc
    QString nameDoc; // DocumentName_Doc
    QDate documentDateDoc; // DocumentDate_Doc
    QString senderKod, senderName, senderAppointment, senderFIO, senderEMail, senderTelephone;
    QString recipientKod, recipientName;
    bool divideByRegion = false; // DivideXMLReg "1"
    bool divideByBlock = true; // DivideXMLBlock "1"
};

// A date setting: "yyyy-mm-dd" (a time after it is ignored) or the old
// "dd.mm.yyyy" / "dd.mm.yy"; none when empty or unreadable.
std::optional<QDate> ReadSettingDate(const QSqlDatabase& db, const QString& key);
void WriteSettingDate(const QSqlDatabase& db, const QString& key, const QDate& date);

// The settings; a missing valuation date is 1 January of `today`'s year, a
// missing document date is `today`.
RegisterRequisites ReadRegisterRequisites(const QSqlDatabase& db, const QDate& today);
// Stores them trimmed, in one transaction. DivideXMLReg only when
// writeDivideByRegion is set (its check box is shown and enabled). A user who
// may not change the project is refused (DatabaseError) and nothing is
// written.
void WriteRegisterRequisites(const QSqlDatabase& db, const Session& session, const RegisterRequisites& r,
                             bool writeDivideByRegion);
// The valuation date of the realty entry alone; refused as above.
void WriteDocumentDate(const QSqlDatabase& db, const Session& session, const QDate& date);

// A refused requisite: the message and the field it names ("DocumentDate",
// "SenderName", "RecipientKod").
struct RequisiteProblem {
    QString message;
    QString field;
};
// The valuation date is not before 1 January 2000.
std::optional<RequisiteProblem> CheckValuationDate(const QDate& date);
// The valuation date, the sender's name and the recipient's code of 12
// characters (blanks around it do not count).
std::optional<RequisiteProblem> CheckRegisterRequisites(const RegisterRequisites& r);

// The valuation date is always 1 January of its year.
QDate SnapToYearStart(const QDate& date);

// The question for parcels of kind 1 or 3 without a specific value; empty when
// every such parcel has one. The parcels are read by a job run by `run`
// (a cancel throws AbortOperation).
QStringList UnvaluedParcelQuestions(Tdm& module, const JobRun& run);

// More than one cadastral region among the parcels.
bool ParcelsSpanSeveralRegions(const QSqlDatabase& db);
