#include "parcels/kinds/SurveyCostScale.h"

#include "shell/data/DataSet.h"

void CheckSurveyCostBand(const DataSet& bands)
{
    const struct {
        const char* field;
        const char* message;
    } required[] = {
        {"Do", "Укажите верхнюю границу площади (\"До\", га)."},
        {"Cost", "Укажите стоимость межевания."},
    };
    for (const auto& r : required) {
        const Field* f = bands.findField(QString::fromLatin1(r.field));
        if (f && f->isNull())
            throw DatabaseError(QString::fromUtf8(r.message), QString::fromLatin1(r.field));
    }
}
