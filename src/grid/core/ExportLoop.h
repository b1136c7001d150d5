#pragma once
// The spreadsheet export of a table page over several areas and land-use
// units: the walk over the classifier's districts (from the chosen one on)
// and the units, one export per step, the folder of the first saved file
// kept for the others, and the stop at the first export that does not go
// through (cancelled save dialog or progress window, an error).
//
// The walk reads its districts and units from an ExportUnits object and
// calls the page's export for each step; the page's tree is not moved.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

struct ExportArea {
    QString code; // KLADR code
    QString addressText; // the address shown in the file name
};

struct ExportUnit {
    qint64 id = 0;
    QString name;
};

// Where the districts and units come from (the classifier, the units table).
class ExportUnits {
public:
    virtual ~ExportUnits() = default;
    // The districts after the given one, in the classifier's order.
    virtual std::vector<ExportArea> areasAfter(const ExportArea& area) = 0;
    // The land-use units of a district, in their order.
    virtual std::vector<ExportUnit> unitsOf(const ExportArea& area) = 0;
};

// The choice of the page's export dialog.
struct ExportChoice {
    QString headerText; // the caption of the main window's header panel
    ExportArea area; // the chosen district (empty code: none, e.g. the region itself)
    std::optional<ExportUnit> unit; // the chosen land-use unit, on pages that have one
    bool allAreas = false; // "all from it": the chosen district and those after it
    bool allUnits = false; // every unit of each district
    bool namedByArea = false; // the file name tells the area (and the unit)
};

struct ExportStep {
    int index = 0; // 0 for the first file
    ExportArea area;
    std::optional<ExportUnit> unit;
    QString stem; // the file name without folder and extension
    QString folder; // empty for the first file: the save dialog asks
};

struct ExportStepResult {
    bool ok = false; // false: cancelled or failed; the walk ends
    QString savedFile; // path of the written file
    QString error; // the reason when it failed (empty: cancelled)
};

// A file-name stem with the characters a file name cannot hold replaced.
QString ExportFileStem(const QString& text);

class ExportLoop {
public:
    enum class State { Idle, Running, Finished, Canceled, Failed };
    using ExportFn = std::function<ExportStepResult(const ExportStep&)>;

    ExportLoop(ExportUnits& units, ExportFn exportStep) : units_(units), export_(std::move(exportStep)) { }

    // Plans the steps of the choice; Running, or Finished when there is none.
    State start(const ExportChoice& choice);
    // Exports the next file; the state after it.
    State step();
    // start() and step() to the end.
    State run(const ExportChoice& choice);

    State state() const { return state_; }
    int stepCount() const { return int(steps_.size()); }
    int exported() const { return exported_; }
    QString folder() const { return folder_; }
    QString error() const { return error_; }

private:
    ExportUnits& units_;
    ExportFn export_;
    std::vector<ExportStep> steps_;
    size_t next_ = 0;
    int exported_ = 0;
    QString folder_, error_;
    State state_ = State::Idle;
};
