#pragma once
// The state of one run of the program that every part reads: the project
// path, who works (computer, system user, program user and rights), the page
// on show, the operation the change history is collecting, whether stored
// results exist that an edit would make stale, and the settings of the crop
// rotations. The data module owns the one instance (Tdm::session()); the
// shell reaches it through its project backend.
#include <QSqlDatabase>
#include <QString>

#include "shell/data/ChangeHistory.h"

class DataSet;
struct sqlite3;

// Stored values that a change makes stale and that the user agreed to delete:
// the soil-variety values (with the kind-1 parcel values derived from them),
// the kind-1 parcel values, the kind-3 parcel values.
struct DependentReset {
    bool kind1Soil = false, kind1Parcels = false, kind3 = false;
    bool any() const { return kind1Soil || kind1Parcels || kind3; }
    DependentReset& operator|=(const DependentReset& o)
    {
        kind1Soil |= o.kind1Soil;
        kind1Parcels |= o.kind1Parcels;
        kind3 |= o.kind3;
        return *this;
    }
};

struct Session {
    QString projectFolder; // folder of the project, ending with a separator
    QString projectFileName; // file name of the project
    QString computerName;
    QString windowsUserName;
    QString programUserName; // "admin" or "user" of the last login
    bool isAdmin = false;
    DataSet* currentDataSet = nullptr; // dataset of the page on show
    BASE_OPERATION currentOperation;
    bool kind1SoilResultsExist = false; // some soil variety has a stored value
    bool kind1ParcelResultsExist = false; // some kind-1 parcel has a stored value
    bool kind3ResultsExist = false; // some kind-3 parcel has a stored value
    int minRotationFields = 6; // field counts of the crop rotations (settings)
    int maxRotationFields = 10;

    // The project to open or the open one.
    QString projectPath() const { return projectFolder + projectFileName; }
    void clearResultsFlags() { kind1SoilResultsExist = kind1ParcelResultsExist = kind3ResultsExist = false; }
    // The values of a reset carried out are gone.
    void forgetResults(const DependentReset& reset)
    {
        kind1SoilResultsExist = kind1SoilResultsExist && !reset.kind1Soil;
        kind1ParcelResultsExist = kind1ParcelResultsExist && !reset.kind1Soil && !reset.kind1Parcels;
        kind3ResultsExist = kind3ResultsExist && !reset.kind3;
    }
};

// Empty when the user of the session may change the project's data on the
// connection; otherwise why not, in Russian: no project, not the
// administrator, or the project opened for reading. Every data-changing
// command and every post and delete of the data module's datasets asks it.
QString ChangeRefusal(const Session& session, const QSqlDatabase& project);
// The same on a raw connection (null: no project).
QString ChangeRefusal(const Session& session, sqlite3* project);
