#pragma once
// What the exports of the list pages share, whichever subsystem the page
// belongs to: the walk over the districts of the address tree after the
// chosen one (with the land-use units of each when the page has them), the
// test whether the chosen area is the whole region, and the "Что выгружать?"
// choices ("current district / all from it", "current table / by district /
// by region", "this project / the folder's").
#include "grid/ExportLoop.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QButtonGroup;
class TfrmTreeKLADR;

// The districts after the given one in the address tree's order, with the
// address text the area picker shows for them (none without a tree).
std::vector<ExportArea> TreeAreasAfter(const TfrmTreeKLADR* tree, const ExportArea& area);

// Whether the code stands for the whole region: no tree, an empty tree, no
// code, or the tree's first node (an export of it is one file).
bool IsRegionArea(const TfrmTreeKLADR* tree, const QString& code);

// The walk of an export from the chosen district on: the districts after it
// in the address tree, and the units of each district by its LIKE pattern
// (none when the page has no units); the first district's units start at the
// chosen unit.
class DistrictWalk : public ExportUnits {
public:
    using UnitsOfPattern = std::function<std::vector<ExportUnit>(const QString& likePattern)>;
    explicit DistrictWalk(const TfrmTreeKLADR* tree, UnitsOfPattern units = {});
    // The district and unit the walk starts at (0: the district's every unit).
    void StartAt(const QString& areaCode, qint64 unitId);

    std::vector<ExportArea> areasAfter(const ExportArea& area) override;
    std::vector<ExportUnit> unitsOf(const ExportArea& area) override;

private:
    const TfrmTreeKLADR* tree_;
    UnitsOfPattern units_;
    QString firstArea_;
    qint64 firstUnit_ = 0;
};

// "Что выгружать?": a modal choice that keeps its last item between exports
// (or, made with startsAtFirst, starts at the first item on every showing).
class TfrmWhatToExcel : public QDialog {
    Q_OBJECT
public:
    TfrmWhatToExcel(const QString& name, const QStringList& items, QWidget* parent = nullptr,
                    bool startsAtFirst = false);
    int ItemIndex() const;
    void SetItemIndex(int index);
    void SetItemEnabled(int index, bool enabled);
    bool ItemEnabled(int index) const;
    // Shows the dialog (or the test's stand-in); false: cancelled.
    bool Choose();
    // The chosen item with the items enabled as given; nullopt: cancelled.
    std::optional<int> ChooseAmong(const std::vector<bool>& enabled);
    std::function<bool(TfrmWhatToExcel& dialog)> RunModal;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QButtonGroup* rgWhat_ = nullptr;
    bool startsAtFirst_ = false;
};

// The land-use units' choices: every showing starts at the first item.
class TfrmWhatZPToExcel : public TfrmWhatToExcel {
    Q_OBJECT
public:
    TfrmWhatZPToExcel(const QString& name, const QStringList& items, QWidget* parent = nullptr)
        : TfrmWhatToExcel(name, items, parent, true)
    { }
};

// One dialog of each per program, as the exports of several pages share them.
// "Текущий район", "Все, начиная с текущего района".
TfrmWhatToExcel* frmWhatDistrictToExcel(QWidget* parent = nullptr);
// "Текущую таблицу", "Все по району, начиная с текущей таблицы", "Все по региону, начиная с текущей таблицы".
TfrmWhatZPToExcel* frmWhatZPToExcel(QWidget* parent = nullptr);
// "Текущую базу данных", "Все базы данных в папке", "Все базы данных в папке и подпапках".
TfrmWhatZPToExcel* frmWhatZPToExcel2(QWidget* parent = nullptr);
