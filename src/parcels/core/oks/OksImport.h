#pragma once
// The load of capital construction objects: a parcel lists the cadastral
// numbers of the objects on it (Parcels.InnerCadastralNos, separated by ";"
// or line breaks); the objects' file (table Buildings) gives each object's
// name, purpose and area, which become the parcel's InnerNames, InnerDests
// (items joined by "; ") and InnerArea (their sum).
#include "shell/data/DatabaseJob.h"
#include "shell/data/Session.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

class Feedback;
class ForeignTableReader;
struct sqlite3;

struct OksBuilding {
    QString name; // BuildingName (NULL as empty)
    QString purpose; // Assignation
    double area = 0; // Area, m2 (NULL, or a value that is no finite number, as 0)
};
// By cadastral number as the file stores it; of objects with the same
// number, the first in the file's order.
using OksBuildings = QHash<QString, OksBuilding>;
using OksNumbers = QSet<QString>;

// The longest name or purpose of one object kept: the size of a text
// column of the objects' database.
constexpr int kOksTextSize = 255;

// The numbers the project's parcels list, as they are looked up.
OksNumbers OksNumbersOfParcels(sqlite3* project);

// Reads table Buildings (ID, CadastralNo, BuildingName, Assignation, Area),
// keeping only the objects whose numbers are wanted. A name or purpose
// longer than kOksTextSize is cut to it, and an area that is no finite
// number is not counted; each with a line of `notes` naming the object (its
// texts through ProtocolText).
// Throws DatabaseError naming a missing table or column. False: cancelled.
bool ReadOksBuildings(ForeignTableReader& reader, const OksNumbers& wanted, OksBuildings& buildings,
                      QStringList& notes, Feedback* feedback = nullptr);

// The number an entry looks up: its normalised form ("%02d:%02d:%07d:%04d")
// when it reads as a cadastral number, else the entry itself.
QString OksLookupKey(const QString& entry);
// Empty for a text of only ";" and blanks; any other text unchanged.
QString EmptyIfOnlySeparators(const QString& text);

// What the load makes of one parcel.
struct OksParcelResult {
    bool changes = false; // something was found: the three columns are replaced
    QVariant names, dests, area; // NULL when empty (area: 0.0001 or less)
    QString protocolLine; // "<last entry>: + названия + назначения + площадь"
    // "Участок <number>: ..." when the objects' areas add up to no finite
    // number (the area is then not stored).
    QString areaLine;
};
OksParcelResult AssembleOksParcel(const QString& parcelNumber, const QString& innerCadastralNos,
                                  const OksBuildings& buildings);

struct OksImportOutcome {
    int changed = 0; // parcels whose columns were replaced
    // The protocol: the notes on objects, the lines of the changed parcels
    // and the count line.
    QStringList lines;
    bool canceled = false;
    QString error; // nothing was changed when set or cancelled
};
// Replaces the objects' columns of every parcel with objects found, in one
// transaction on the project connection.
OksImportOutcome ImportOksObjects(sqlite3* project, const OksBuildings& buildings, Feedback* feedback = nullptr);
// The objects' file read and loaded: any failure changes nothing.
OksImportOutcome ImportOksFile(sqlite3* project, ForeignTableReader& reader, Feedback* feedback = nullptr);

// The load as the dialog runs it: the objects' file opened read only and the
// project written on the job's own connection. Done: the OksImportOutcome
// (result.Value<OksImportOutcome>()); Failed: the error (also
// the refusal when the session's user may not change the project); Canceled:
// nothing changed.
class OksImportJob : public DatabaseJob {
public:
    OksImportJob(const Session& session, const QString& objectsPath)
        : DatabaseJob(session.projectPath()), session_(session), objectsPath_(objectsPath)
    { }

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback& feedback) override;

private:
    Session session_;
    QString objectsPath_;
};
