#pragma once
// The state of one run of the program that every part reads: the project
// path, who works (computer, system user, program user and rights), the page
// on show, the operation the change history is collecting, which stored
// results exist that an edit would make stale, and the settings of the crop
// rotations. The data module owns the one instance (Tdm::session()); the
// shell reaches it through its project backend.
#include <QSet>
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

// Stored results that a change makes stale and that the user agreed to
// delete: their ids and the statements that delete them, in order.
struct DependentReset {
    QStringList results;
    QStringList statements;
    bool any() const { return !results.isEmpty(); }
    bool contains(const QString& id) const { return results.contains(id); }
    DependentReset& operator|=(const DependentReset& o)
    {
        for (const QString& id : o.results)
            if (!results.contains(id))
                results << id;
        for (const QString& sql : o.statements)
            if (!statements.contains(sql))
                statements << sql;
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
    QSet<QString> resultsStored; // ids of the results of which some value is stored
    int minRotationFields = 6; // field counts of the crop rotations (settings)
    int maxRotationFields = 10;

    // The project to open or the open one.
    QString projectPath() const { return projectFolder + projectFileName; }
    bool resultsExist(const QString& id) const { return resultsStored.contains(id); }
    void setResultsExist(const QString& id, bool exist = true)
    {
        if (exist)
            resultsStored.insert(id);
        else
            resultsStored.remove(id);
    }
    void clearResultsFlags() { resultsStored.clear(); }
    // The values of a reset carried out are gone.
    void forgetResults(const DependentReset& reset)
    {
        for (const QString& id : reset.results)
            resultsStored.remove(id);
    }
};

// Empty when the user of the session may change the project's data on the
// connection; otherwise why not, in Russian: no project, not the
// administrator, or the project opened for reading. Every data-changing
// command and every post and delete of the data module's datasets asks it.
QString ChangeRefusal(const Session& session, const QSqlDatabase& project);
// The same on a raw connection (null: no project).
QString ChangeRefusal(const Session& session, sqlite3* project);
