// Stored results a change makes stale are judged from the file, in the
// change's own write transaction: values any run stored (this copy's kind-1
// valuation, another copy's kind-3 run) are asked about, and the deletion
// and the change commit together under the progress window's job, or
// neither does.
#include "EveryKindProject.h"
#include "ProjectFixture.h"
#include "market_model/Kind3Valuation.h"
#include "market_model/MarketModelData.h"
#include "parcels/ParcelsData.h"
#include "parcels/kind1/Kind1Valuation.h"
#include "platform/Feedback.h"
#include "shell/Functions.h"
#include "shell/data/Confirmations.h"
#include "shell/data/ResultsDeletion.h"
#include "shell/data/UserPrompt.h"
#include "shell/kladr/KladrCodes.h"
#include "soil_valuation/SoilValuationData.h"
#include "soil_valuation/refdata/CropPricesPage.h"

#include <QScopeGuard>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Another copy's kind-3 run: a job on its own connection, of which this
// copy's window learns nothing.
void otherCopysKind3Run(ProjectFixture& p)
{
    Feedback feedback;
    Kind3ValuationJob job(*p.module, 1);
    ASSERT_TRUE(job.Run(feedback).Succeeded());
    ASSERT_TRUE(p.resultsStored(kKind3Results));
}

// Answers as told and may do something first (cancel the job waiting for
// the answer).
struct ScriptedPrompt : UserPrompt {
    QStringList asked;
    int answer = IDYES;
    std::function<void()> whenAsked;
    bool confirm(const QString& question) override
    {
        asked << question;
        if (whenAsked)
            whenAsked();
        return answer == IDYES;
    }
};

} // namespace

// The kind-1 parcels' «Расчёт» stores values: the crop prices' load asks
// its question at once, in the same copy.
TEST(StaleResults, AfterTheKind1RunTheCropPricesLoadAsks)
{
    // Opened with soil values and no kind-1 parcel value stored.
    ProjectFixture p([](sqlite3* h) {
        AddEveryKindProject(h);
        ExecSql(h, "UPDATE ZorPochvy SET SCCost = 10 + rowid % 7");
        ExecSql(h, "UPDATE Parcels SET SCCost = NULL, Cost = NULL WHERE CalcNo = 1");
    });
    TfrmVegetableCost page(*p.module);
    int imports = 0;
    page.RunImport = [&](TTablePage&, const TTablePage::ImportRequest&) {
        ++imports;
        return false;
    };
    page.CreateGrid();
    page.show();
    p.answer = IDNO;
    page.tbLoadExcel->click();
    EXPECT_EQ(p.questions(), 0); // nothing stored yet: nothing to ask
    EXPECT_EQ(imports, 1);

    Feedback feedback;
    Kind1ValuationJob run(p.session(),
                          {Kind1Scope::District, {{1, "Колхоз"}, {2, "Совхоз"}},
                           KLADRToLikePattern(QStringLiteral("0100000100000")), {}});
    ASSERT_TRUE(run.Run(feedback).Succeeded());
    ASSERT_TRUE(p.resultsStored(kKind1ParcelResults));
    page.tbLoadExcel->click();
    EXPECT_EQ(p.questions(), 1);
    EXPECT_EQ(p.messages.last(),
              "При изменении данных будут удалены значения УПКС участков по 1 ВР. Сохранить изменения?");
    EXPECT_EQ(imports, 1); // No: nothing loaded
    EXPECT_TRUE(p.resultsStored(kKind1ParcelResults));
}

// A reference parcel's market price changed by this copy, under the
// program's runner (the row and the deletion written by one job), with
// another copy's kind-3 values stored before the question, or committed
// between the answer and the write, the write refused, or «Отмена» pressed.
TEST(StaleResults, AChangeAndTheOtherCopysValuesAreStoredTogetherOrNotAtAll)
{
    enum class Between { Nothing, OtherRun, RowRemoved };
    const struct {
        const char* name;
        bool valuesFirst; // the other copy's run before this copy's question
        Between between; // what another copy commits after the answer, before the write
        int answer;
        bool cancelInQuestion; // «Отмена» while the question in the write is open
        bool cancelInWrite; // «Отмена» once the row is written, before the commit
        int questions;
        bool stored; // the change stored and the values gone with it
        const char* told; // a word of the refusal ("" none)
    } cases[] = {
        {"values before: asked, both stored", true, Between::Nothing, IDYES, false, false, 1, true, ""},
        {"values before, No", true, Between::Nothing, IDNO, false, false, 1, false, ""},
        {"a run between the Yes and the write", true, Between::OtherRun, IDYES, false, false, 1, true, ""},
        {"a run's values after a question of none: asked in the write", false, Between::OtherRun, IDYES, false, false,
         1, true, ""},
        {"asked in the write, No", false, Between::OtherRun, IDNO, false, false, 1, false, "оставлены"},
        {"the row removed by another copy", true, Between::RowRemoved, IDYES, false, false, 1, false, "больше нет"},
        {"«Отмена» at the question in the write", false, Between::OtherRun, IDYES, true, false, 1, false, "отмен"},
        {"«Отмена» after the row's write", true, Between::Nothing, IDYES, false, true, 1, false, "отмен"},
    };
    for (const auto& c : cases) {
        // Opened with no kind-3 value stored.
        ProjectFixture p([](sqlite3* h) {
            AddEveryKindProject(h);
            ExecSql(h, "UPDATE Parcels SET SCCost = NULL, Cost = NULL WHERE CalcNo = 3");
        });
        ScriptedPrompt prompt;
        prompt.answer = c.answer;
        p.module->setPrompt(&prompt);
        Feedback feedback;
        p.module->jobs().setRunner(
            [&](std::unique_ptr<Job> job, const QString&) { return RunJobAndWait(std::move(job), &feedback); });
        if (c.valuesFirst)
            otherCopysKind3Run(p);
        if (c.cancelInQuestion)
            prompt.whenAsked = [&] { feedback.Cancel(); };

        DataSet* references = MarketData(*p.module).adtParcels3St;
        references->open();
        ASSERT_TRUE(references->locate("GroupID", {2})) << c.name;
        references->addWriteStartHook([&](DataSet&, UpdateKind) {
            if (c.between == Between::OtherRun)
                otherCopysKind3Run(p);
            if (c.between == Between::RowRemoved)
                p.exec("DELETE FROM Parcels3St WHERE GroupID = 2");
        });
        references->addWriteHook([&](DataSet&, UpdateKind) {
            if (c.cancelInWrite)
                feedback.Cancel();
        });
        references->edit();
        references->fieldByName("MarketCost")->setValue(10000);
        QString refusal;
        try {
            references->post();
        } catch (const DatabaseError& e) {
            refusal = e.text;
        } catch (const AbortOperation&) {
            refusal = QStringLiteral("(без слов)");
        }
        EXPECT_EQ(prompt.asked.size(), c.questions) << c.name;
        for (const QString& q : prompt.asked)
            EXPECT_EQ(q, "При изменении данных будут удалены значения УПКС по 3 ВР. Сохранить изменения?");
        const QVariant price = p.value("SELECT MarketCost FROM Parcels3St WHERE GroupID = 2");
        EXPECT_EQ(price.toInt() == 10000, c.stored) << c.name;
        EXPECT_EQ(p.resultsStored(kKind3Results), !c.stored) << c.name;
        if (*c.told)
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.told))) << c.name << ": " << refusal.toStdString();
        if (c.stored)
            EXPECT_TRUE(refusal.isEmpty()) << c.name << ": " << refusal.toStdString();
        if (references->state() != DataSetState::Browse)
            references->cancel();
        EXPECT_FALSE(p.module->pendingReset().any()) << c.name;
        p.module->setPrompt(nullptr);
    }
}
