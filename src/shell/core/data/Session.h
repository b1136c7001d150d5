#pragma once
// The state of one run of the program that every part reads: the project
// path, who works (computer, system user, program user and rights), the page
// on show, the operation the change history is collecting and the settings
// of the crop rotations. The data module owns the one instance (Tdm::session()); the
// shell reaches it through its project backend.
#include <QSet>
#include <algorithm>
#include <functional>
#include <vector>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "shell/data/ChangeHistory.h"

class DataSet;
struct sqlite3;

// Stored results that a change of their inputs makes stale, as the part of
// the data module that computes them declares them
// (DataModulePart::storedResults): the id other parts name them by, the
// question asked before a change deletes them, the statement that finds one
// stored, the statements that delete them, the results computed from them
// (deleted with them) and the project settings they are computed from.
struct StoredResults {
    QString id;
    QString question;
    QString existsSql;
    QStringList deleteSql;
    QStringList derived = {};
    QStringList settings = {};
};

// Stored results that a change makes stale: the declaration of each (its
// deletion extended by those of the results computed from it), in the order
// asked, and which of them the user has agreed to delete. Whether any value
// is stored is read from the file in the change's own write transaction
// (ApplyDependentReset), never remembered: what is stored there goes with
// the change, and what is stored and not agreed to is asked about then.
struct DependentReset {
    std::vector<StoredResults> results;
    QStringList agreed;
    // Asks the user (on the window thread); empty: No.
    std::function<bool(const QString& question)> ask;
    bool any() const { return !results.empty(); }
    bool contains(const QString& id) const
    {
        return std::any_of(results.begin(), results.end(), [&](const StoredResults& r) { return r.id == id; });
    }
    DependentReset& operator|=(const DependentReset& o)
    {
        for (const StoredResults& r : o.results)
            if (!contains(r.id))
                results.push_back(r);
        for (const QString& id : o.agreed)
            if (!agreed.contains(id))
                agreed << id;
        if (!ask)
            ask = o.ask;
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
    int minRotationFields = 6; // field counts of the crop rotations (settings)
    int maxRotationFields = 10;

    // The project to open or the open one.
    QString projectPath() const { return projectFolder + projectFileName; }
};

// Empty when the user of the session may change the project's data on the
// connection; otherwise why not, in Russian: no project, not the
// administrator, or the project opened for reading. Every data-changing
// command and every post and delete of the data module's datasets asks it.
QString ChangeRefusal(const Session& session, const QSqlDatabase& project);
// The same on a raw connection (null: no project).
QString ChangeRefusal(const Session& session, sqlite3* project);
