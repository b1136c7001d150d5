/*
 * Registers the parcels with the shell: a factory that makes their data part for a module, the
 * rows of their pages, and a translation of SQLite's duplicate-number error into a sentence for
 * the user.
 */
#include "parcels/ParcelsDomain.h"

#include "parcels/ParcelPageRows.h"
#include "parcels/ParcelsData.h"
#include "shell/app/Domains.h"

namespace {

// A second parcel with the same cadastral number.
QString parcelWriteErrorText(const QString& message)
{
    if (message.contains(QLatin1String("UNIQUE constraint failed: Parcels.CadastralNo")))
        return QStringLiteral("Участок с таким кадастровым номером уже есть в таблице \"Земельные участки\": "
                              "кадастровый номер участка должен быть единственным.");
    // Any other message gets no text from here.
    return {};
}

} // namespace

void RegisterParcels()
{
    RegisterDomain(
        {.subsystem = 4,
         .part = [](Tdm& module) -> std::unique_ptr<DataModulePart> { return std::make_unique<ParcelsData>(module); },
         .rows = &ParcelPageRows,
         .writeErrorText = &parcelWriteErrorText});
}
