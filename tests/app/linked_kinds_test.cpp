// The scans of what the program links, on objects planted beside it: each
// finds every planted case and passes every look-alike, and names what a
// table of kinds must add.
#include "LinkedKinds.h"

#include <gtest/gtest.h>

namespace {

std::vector<ProgramObject> Planted()
{
    return ObjectsListed(QStringLiteral(NUVA_PLANTED_OBJECTS));
}

} // namespace

// Two jobs of one name in two sources' anonymous namespaces are two kinds,
// each named by its source; two jobs of plain functions are two kinds, each
// named by its function. A class named like a job that derives from none,
// an abstract job and a function taken as a hook are no kinds.
TEST(LinkedKinds, EveryPlantedJobIsAKindOfItsOwnAndNoLookAlikeIs)
{
    const std::vector<ProgramObject> planted = Planted();
    ASSERT_EQ(planted.size(), 7u);
    const QStringList kinds = JobKindsOf(planted);
    EXPECT_EQ(kinds, (QStringList{"FunctionJob of PlantedWorkA", "FunctionJob of PlantedWorkB",
                                  "PlantedJob in tests/app/planted/job_a.cc", "PlantedJob in tests/app/planted/job_b.cc",
                                  "PlantedSteps"}));
    // A table that lacks one is told which rows to add.
    const std::string told = TableAgainstTheProgram(
        {"FunctionJob of PlantedWorkA", "PlantedJob", "PlantedSteps"}, kinds, "the table");
    EXPECT_EQ(told, "add a row to the table for each of:\n  FunctionJob of PlantedWorkB\n"
                    "  PlantedJob in tests/app/planted/job_a.cc\n  PlantedJob in tests/app/planted/job_b.cc\n"
                    "remove from the table (the program has none such):\n  PlantedJob\n");
}

// A write of the parcels with the schema named, one whose table a printf
// format names and a dataset's write-back of them are writers; reads of the
// parcels, writes of a table whose name begins as theirs, and a dataset or a
// format that writes another table are not.
TEST(LinkedKinds, EveryPlantedWriterOfATableIsFoundAndNoLookAlikeIs)
{
    EXPECT_EQ(TableWritersOf(Planted(), QStringLiteral("Parcels")),
              (QStringList{"tests/app/planted/writes_dataset.cc", "tests/app/planted/writes_main.cc",
                           "tests/app/planted/writes_printf.cc"}));
    EXPECT_EQ(TableWritersOf(Planted(), QStringLiteral("Segments")), QStringList{"tests/app/planted/writes_none.cc"});
}
