#pragma once
// The choices of what a soil-variety export covers, "Что выгружать?", and the
// land-use units such an export walks. Unlike the reference pages' dialogs,
// every showing starts at the first choice.
#include "grid/ExportLoop.h"
#include "soil_valuation/refdata/RefPageParts.h"

class Tdm;
class TfrmTreeKLADR;

class TfrmWhatZPToExcel : public TfrmWhatToExcel {
    Q_OBJECT
public:
    TfrmWhatZPToExcel(const QString& name, const QStringList& items, QWidget* parent = nullptr)
        : TfrmWhatToExcel(name, items, parent, true)
    { }
};

// "Текущую таблицу", "Все по району, начиная с текущей таблицы", "Все по региону, начиная с текущей таблицы".
TfrmWhatZPToExcel* frmWhatZPToExcel(QWidget* parent = nullptr);
// "Текущую базу данных", "Все базы данных в папке", "Все базы данных в папке и подпапках".
TfrmWhatZPToExcel* frmWhatZPToExcel2(QWidget* parent = nullptr);

// The units of an export from the chosen one on: the chosen district's units
// from `firstUnit` on (all of them when none is chosen), then every unit of the
// districts after it in the address tree (none without a tree).
class UnitsFromChosen : public ExportUnits {
public:
    UnitsFromChosen(Tdm& module, TfrmTreeKLADR* tree) : module_(module), tree_(tree) { }
    std::vector<ExportArea> areasAfter(const ExportArea& area) override;
    std::vector<ExportUnit> unitsOf(const ExportArea& area) override;
    QString firstArea;
    int firstUnit = 0;

private:
    Tdm& module_;
    TfrmTreeKLADR* tree_;
};
