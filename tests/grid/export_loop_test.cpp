// The export walk over districts and land-use units, driven with fakes.
#include <gtest/gtest.h>
#include <map>

#include "grid/ExportLoop.h"

namespace {

// Three districts with two, no and one unit, so that a walk over all of them meets an empty one in
// the middle.
class FakeUnits : public ExportUnits {
public:
    std::vector<ExportArea> areas{
        {"5000100000000", "Район А"}, {"5000200000000", "Район Б"}, {"5000300000000", "Район В"}};
    std::map<QString, std::vector<ExportUnit>> units{
        {"5000100000000", {{1, "Пашня"}, {2, "Сады"}}}, {"5000200000000", {}}, {"5000300000000", {{3, "Луга"}}}};
    std::vector<ExportArea> areasAfter(const ExportArea& area) override
    {
        std::vector<ExportArea> out;
        bool after = false;
        for (const ExportArea& a : areas) {
            if (after)
                out.push_back(a);
            // Set after the test above, so the given district itself is left out: for the first
            // one the result is the second and third. The last district, or an unknown code, gives
            // an empty list.
            after = after || a.code == area.code;
        }
        return out;
    }
    std::vector<ExportUnit> unitsOf(const ExportArea& area) override { return units[area.code]; }
};

// Plays the part of the exporter: it records each step before answering, so cancelled and failed
// steps are counted too. Steps are numbered from 0, and -1 therefore matches none.
struct Recorder {
    std::vector<ExportStep> steps;
    int cancelAt = -1;
    int failAt = -1;
    ExportStepResult operator()(const ExportStep& s)
    {
        steps.push_back(s);
        // An empty result means the user cancelled; a failure differs from it by carrying an error
        // text.
        if (s.index == cancelAt)
            return {};
        if (s.index == failAt)
            return {false, QString(), "Файл занят"};
        // Without a folder it answers as if the user had picked one, and the loop is expected to
        // hand that folder to the later steps.
        return {true, (s.folder.isEmpty() ? QString("/home/u/Выгрузка") : s.folder) + "/" + s.stem + ".xlsx", {}};
    }
};

} // namespace

TEST(ExportLoop, WalksEveryDistrictFromTheChosenOneAndEveryUnit)
{
    FakeUnits units;
    Recorder rec;
    ExportLoop loop(units, [&](const ExportStep& s) { return rec(s); });
    ExportChoice choice{"Оценка: пашня", units.areas[0], std::nullopt, true, true, true};
    EXPECT_EQ(loop.run(choice), ExportLoop::State::Finished);
    // Two files, none and one make three.
    ASSERT_EQ(rec.steps.size(), 3u); // a district without units gives no file
    EXPECT_EQ(rec.steps[0].stem, "Оценка_ пашня (Район А - Пашня)");
    EXPECT_EQ(rec.steps[1].stem, "Оценка_ пашня (Район А - Сады)");
    EXPECT_EQ(rec.steps[2].stem, "Оценка_ пашня (Район В - Луга)");
    // The first file asks for the folder; the others go beside it.
    EXPECT_TRUE(rec.steps[0].folder.isEmpty());
    EXPECT_EQ(rec.steps[1].folder, "/home/u/Выгрузка");
    EXPECT_EQ(rec.steps[2].folder, "/home/u/Выгрузка");
    EXPECT_EQ(loop.exported(), 3);

    // From the second district on, the chosen unit only.
    Recorder one;
    ExportLoop second(units, [&](const ExportStep& s) { return one(s); });
    // Unit 9 is in no district's list. With the unit fixed the lists do not matter, so the
    // district without units gets its file too.
    second.run({"Т", units.areas[1], ExportUnit{9, "Пастбища"}, true, false, true});
    ASSERT_EQ(one.steps.size(), 2u);
    EXPECT_EQ(one.steps[0].stem, "Т (Район Б - Пастбища)");
    EXPECT_EQ(one.steps[1].area.code, "5000300000000");

    // The current table only: one file named by the header.
    Recorder current;
    ExportLoop single(units, [&](const ExportStep& s) { return current(s); });
    single.run({"Баланс", units.areas[0], std::nullopt, false, false, false});
    ASSERT_EQ(current.steps.size(), 1u);
    EXPECT_EQ(current.steps[0].stem, "Баланс");
}

TEST(ExportLoop, CancelOrFailureEndsTheWalkAtOnce)
{
    FakeUnits units;
    Recorder rec;
    rec.cancelAt = 1;
    ExportLoop loop(units, [&](const ExportStep& s) { return rec(s); });
    const ExportChoice all{"Т", units.areas[0], std::nullopt, true, true, true};
    EXPECT_EQ(loop.run(all), ExportLoop::State::Canceled);
    // Step 0 succeeds and step 1 is cancelled: two calls, one file exported, and the third step is
    // never tried.
    EXPECT_EQ(rec.steps.size(), 2u);
    EXPECT_EQ(loop.exported(), 1);

    Recorder failing;
    failing.failAt = 0;
    ExportLoop loop2(units, [&](const ExportStep& s) { return failing(s); });
    EXPECT_EQ(loop2.run(all), ExportLoop::State::Failed);
    EXPECT_EQ(loop2.error(), "Файл занят");
    EXPECT_EQ(failing.steps.size(), 1u);

    // Step by step: the window can run between two files.
    Recorder stepwise;
    ExportLoop loop3(units, [&](const ExportStep& s) { return stepwise(s); });
    EXPECT_EQ(loop3.start(all), ExportLoop::State::Running);
    // The number of files is known before the first one is written; start() itself exports
    // nothing, as the single recorded step below shows.
    EXPECT_EQ(loop3.stepCount(), 3);
    EXPECT_EQ(loop3.step(), ExportLoop::State::Running);
    EXPECT_EQ(stepwise.steps.size(), 1u);
}

TEST(ExportLoop, FileStemLosesCharactersAFileNameCannotHold)
{
    // Each forbidden character becomes its own underscore, so a pair such as ?" gives two. The
    // final dot is dropped.
    EXPECT_EQ(ExportFileStem("А/Б\\В:Г*Д?\"Е\"<Ж>|З."), "А_Б_В_Г_Д__Е__Ж__З");
    // Spaces at the ends go; the inner space and the brackets stay.
    EXPECT_EQ(ExportFileStem(" Отчёт (Район) "), "Отчёт (Район)");
}
