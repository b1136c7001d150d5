#include "ChoiceDialogs.h"

#include "shell/Functions.h"
#include "shell/data/Tdm.h"
#include "shell/kladr/KladrCodes.h"

#include <QPointer>

namespace {

TfrmWhatZPToExcel* shared(QPointer<TfrmWhatZPToExcel>& slot, const char* name, const QStringList& items,
                          QWidget* parent)
{
    if (!slot)
        slot = new TfrmWhatZPToExcel(QString::fromLatin1(name), items, parent ? parent->window() : nullptr);
    return slot;
}

} // namespace

TfrmWhatZPToExcel* frmWhatZPToExcel(QWidget* parent)
{
    static QPointer<TfrmWhatZPToExcel> dialog;
    return shared(dialog, "frmWhatZPToExcel",
                  {QStringLiteral("Текущую таблицу"), QStringLiteral("Все по району, начиная с текущей таблицы"),
                   QStringLiteral("Все по региону, начиная с текущей таблицы")},
                  parent);
}

TfrmWhatZPToExcel* frmWhatZPToExcel2(QWidget* parent)
{
    static QPointer<TfrmWhatZPToExcel> dialog;
    return shared(dialog, "frmWhatZPToExcel2",
                  {QStringLiteral("Текущую базу данных"), QStringLiteral("Все базы данных в папке"),
                   QStringLiteral("Все базы данных в папке и подпапках")},
                  parent);
}

std::vector<ExportArea> UnitsFromChosen::areasAfter(const ExportArea& area)
{
    return DistrictsAfter(tree_, area.code);
}

std::vector<ExportUnit> UnitsFromChosen::unitsOf(const ExportArea& area)
{
    std::vector<ExportUnit> units;
    bool from = firstArea.isEmpty() || area.code != firstArea || firstUnit == 0;
    for (const auto& [name, id] : LoadZors(module_.database(), KLADRToLikePattern(area.code))) {
        from = from || id == firstUnit;
        if (from)
            units.push_back({id, name});
    }
    return units;
}
