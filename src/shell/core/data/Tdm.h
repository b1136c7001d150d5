#pragma once
// The project data module: the one connection to the open project, every
// dataset the pages bind to, the scratch queries and the command for ad-hoc
// SQL, the open routine, the translation of database errors into the Russian
// table titles, and the rules that guard the edits made in the grids.
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "shell/data/DataMode.h"
#include "shell/data/DataSet.h"

struct sqlite3;

class Tdm : public QObject {
    Q_OBJECT
public:
    explicit Tdm(QObject* parent = nullptr);
    ~Tdm() override;

    // Name of the user-interface connection to the project.
    static QString connectionName() { return QStringLiteral("nuva_project"); }
    QSqlDatabase database() const;
    sqlite3* handle() const;
    bool isConnected() const;

    // Opens ProjectFolder + ProjectFileName. False for a missing file; a
    // failure while opening closes everything again and raises the error.
    bool OpenDatabase();
    // Closes every dataset and the connection; the results-exist flags are
    // reset.
    void CloseDatabase();

    // The message with the tables' Russian titles in place of their names,
    // shown as an error; returns the last table name replaced ("" when none).
    QString TranslateDBError(const QString& message);
    QString TranslateDBError(const std::exception& e);
    // Shows the message (when not empty), makes the grid's column of the
    // field current and aborts the current dataset operation silently.
    [[noreturn]] void FocusInvalidColumn(QObject* grid, const QString& message, const QString& fieldName);

    // The scratch command: runs one statement with bound values.
    int ExecuteCommand(const QString& sql, const QVariantList& values = {});

    // AfterPost of the editable datasets: counts the post into the history.
    void LogAterPost(DataSet& ds);

    // The cadastral number of the current row of CurrentDataSet, empty when
    // there is none; the pop-up commands of the list grids act on it.
    QString currentCadastralNumber() const;
    // Whether those commands have a parcel to act on.
    bool PopupCommandsEnabled() const;

    // Dependent results cleared in the transaction of the change that
    // asked for it (see Confirmations.h).
    struct PendingReset {
        bool kind1Soil = false, kind1Parcels = false, kind3 = false;
        bool any() const { return kind1Soil || kind1Parcels || kind3; }
    };
    PendingReset pendingReset;
    DataSet* pendingOwner = nullptr; // the dataset whose write clears them
    void applyPendingReset(); // inside the caller's transaction
    void commitPendingReset(); // after the commit: the flags follow
    void discardPendingReset();

    // Datasets, in the order in which OpenDatabase opens them.
    DataSet *adtPochvy, *adtLitology, *adtPriznakiMeliorat, *adtPriznakiPrigodn, *adtPriznakiDop;
    DataSet *adtKoefK1, *adtKoefK11, *adtKoefK2, *adtKoefK3, *adtKoefK5, *adtKoefK6;
    std::vector<DataSet*> adtT5; // adtT5_1 .. adtT5_18 and adtT5_4_5_6
    DataSet *adtVegetables, *adtAgroZones, *adtVegetableCosts, *adtUravnenia, *adtMSostav;
    DataSet *adtPriceCosts, *adtZatraty;
    DataSet *adsParcels, *adtCadastrToKLADR, *adqZors, *adsZorPochvy, *adsCalcPochvy, *adsRegPochvy;
    DataSet *adtFactors, *adtFQValues, *adtGroups3, *adsType3, *adsNewFactors, *adsNewRanges;
    DataSet *adsGroupFactors, *adtParcels3St;
    DataSet *adsType1, *adsType2, *adsType4, *adsType5, *adsType6, *adsType7;
    DataSet *adtProjectData, *adsAnalogs, *adtLogs, *adtObjects, *adtOperations;
    DataSet *adtSegments, *adtMejCosts;
    DataSet *ADOQuery, *ADOQuery2, *ADOQuery3;

    // Every dataset in creation order.
    const std::vector<DataSet*>& dataSets() const { return all_; }
    DataSet* adsType(int kind) const; // 1..7 (3 is adsType3)

    // SELECT and FROM of adsCalcPochvy, for OpenCalcPochvy.
    QString calcPochvySelect;

    // Requery flags: index 0 the parcel page, 1..7 the pages of the kinds.
    std::array<quint8, 20> RequeryFlags{};
    // Table names and their Russian titles, in the order they are replaced.
    std::vector<std::pair<QString, QString>> TableTitles;

    // State of the dataset rules.
    int oldKind = -1;
    int newKind = -1;
    bool rowJustAdded = false;

    // Grids of the pages, for FocusInvalidColumn.
    QPointer<QObject> parcelsGrid, zorPochvyGrid, regPochvyGrid;
    // Moves a grid's current column to the column of the field (set by the
    // grid component); the default does nothing.
    std::function<void(QObject* grid, const QString& fieldName)> focusGridColumn;
    // Address text of a KLADR code (the address tree), for the KLADRAddress fields.
    std::function<QString(const QString& code)> addressByCode;
    // Pick-list text of a VID value and the code of a typed text, set by the
    // kind-3 and analog pages for their grids (unset: no page, a typed text
    // stores nothing). vidTextOf: empty optional = no pick list or no item
    // with that code (the plain number is shown). vidCodeOf: empty optional =
    // no pick list (the text is read as a number); an empty inner optional =
    // no item with that text (nothing is stored).
    std::function<std::optional<QString>(const Field& f, qint64 code)> vidTextOf;
    std::function<std::optional<std::optional<qint64>>(const Field& f, const QString& text)> vidCodeOf;
    // Statistics of the current group's factors (reference-parcel page):
    // correlation and significance by position.
    std::function<std::optional<std::pair<double, double>>(int position)> factorStatistics;
    // Factor being edited in the factor dialog (0 when the dialog is not there).
    std::function<qint64()> editedFactorId;

    // The project's display formats of specific values and of costs (the
    // settings LenSCCost and LenCost), read when the project opens: every
    // open dataset gets them now, every dataset that opens later on opening.
    void setCostFormats(const QString& specificValueFormat, const QString& costFormat);

signals:
    void statusText(const QString& text);
    void captionChanged(const QString& caption);
    // The soil page reloads its rows. Emitted while the edited row is being
    // written back: a page connects with Qt::QueuedConnection.
    void reloadZorPochvy(); // the soil-variety page
    void reloadRegPochvy(); // the soil-register page
    void deleteZorPochvyRow(); // the page deletes the current row without asking
    void deleteRegPochvyRow();
    void calcPochvyScrolled(); // the humus balance window follows
    void rangesChanged(); // the grouping page redraws its range chart
    void referenceParcelChanged(qint64 groupId, bool complete); // tree mark of a group

private:
    DataSet* make(const QString& name);
    DataSet* table(const QString& name, const QString& tableName, const QString& order = QString());
    DataSet* query(const QString& name, const QString& sql, const QString& key = QString());
    void addListFields();
    void applyDisplayFormats(DataSet& ds);
    void bindRules();
    void resetFlags();
    std::vector<DataSet*> all_;
    void applyCostFormats(DataSet& ds) const;
    QString specificValueFormat_, costFormat_;
};

// Names of the datasets that the open routine leaves to the pages.
bool IsOpenedOnDemand(const QString& dataSetName);
