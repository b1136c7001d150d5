#pragma once
// The KLADR data module: finds the classifier file, keeps its own read-only
// connection and answers the queries of the address tree and of the
// new-project dialog.
#include <QSqlDatabase>
#include <QString>
#include <QVector>
#include <optional>

// One row of the region list (adqRegions).
struct KladrRegion {
    QString RNAME; // name followed by its kind
    QString CODE;
    QString OCATD;
};

// One row of a level query (OpenLevel1, OpenLevel2).
struct KladrRow {
    QString NAMESCR; // name followed by its kind
    QString CODE;
    QString INDEX;
    QString OCATD;
    QString STATUS;
};

class Tdmk {
public:
    // Finds "KLADR.mdb" (see FindKLADRFile; the setting comes from
    // ReadKLADRPathSetting, the program folder is the executable's when
    // programDir is empty), connects and reads the region list. A missing
    // file is reported and sets TerminateRequested(); a file that cannot be
    // opened throws DatabaseError; a failure while reading the regions is
    // reported and leaves the list empty.
    explicit Tdmk(const QString& programDir = {});
    ~Tdmk();
    Tdmk(const Tdmk&) = delete;
    Tdmk& operator=(const Tdmk&) = delete;

    // True when the classifier was missing: the start-up ends the program
    // once every object is created, without entering the event loop.
    bool TerminateRequested() const { return terminateRequested_; }
    bool IsConnected() const { return connected_; }
    QString FilePath() const { return filePath_; }
    // The Qt name of the classifier's own connection.
    QString ConnectionName() const { return connectionName_; }

    // Every region, named with its kind, by name.
    const QVector<KladrRegion>& adqRegions() const { return regions_; }
    // The RNAME of the region with that code, if there is one.
    std::optional<QString> LocateRegion(const QString& code) const;

    // The region itself and the regional centres directly under it.
    QVector<KladrRow> OpenLevel1(const QString& regionCode);
    // Every district of the region and every town directly under it, without
    // the region itself, by name.
    QVector<KladrRow> OpenLevel2(const QString& regionCode);

private:
    // The rows of KLADR meeting the condition, whose every "?" is the region code.
    QVector<KladrRow> runLevelQuery(const QString& condition, const QString& regionCode);

    QString connectionName_;
    QString filePath_;
    bool connected_ = false;
    bool terminateRequested_ = false;
    QVector<KladrRegion> regions_;
};

// The text of the missing-file message.
QString KLADRMissingFileMessage();
// The text of the failure to open the classifier's file at path: it names
// the address classifier and why (no right to read it, empty, no SQLite
// database in it, damaged).
QString KLADROpenFailureMessage(const QString& path);
