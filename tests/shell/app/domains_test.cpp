// A program that links a domain it did not register fails at once, naming
// the domain, when it makes a module or reads a page table.
#include <gtest/gtest.h>

#include "shell/app/Domains.h"
#include "shell/app/PageIdleRules.h"
#include "shell/app/PageModes.h"
#include "shell/data/Tdm.h"

namespace {

// The message of what `run` throws; empty when it throws nothing.
template <class F> QString thrown(F run)
{
    try {
        run();
    } catch (const std::logic_error& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

TEST(Domains, AnUnregisteredLinkedDomainFailsAtOnceNamingIt)
{
    // This program registers every domain it links: modules and tables work.
    EXPECT_EQ(thrown([] { Tdm module; }), QString());
    EXPECT_EQ(thrown([] { (void)PageModes(); }), QString());

    std::vector<LinkedDomain> linked = NUVA_LINKED_DOMAINS;
    ASSERT_FALSE(linked.empty());
    linked.push_back({9, "проба"});
    DeclareLinkedDomains(linked);
    const QString module = thrown([] { Tdm m; });
    const QString modes = thrown([] { (void)PageModes(); });
    const QString enabling = thrown([] { (void)PageIdleTable(); });
    DeclareLinkedDomains(NUVA_LINKED_DOMAINS);
    for (const QString& message : {module, modes, enabling})
        EXPECT_TRUE(message.contains(QStringLiteral("«проба»"))) << message.toStdString();

    // A second registration of a domain adds no second part.
    const std::vector<DomainRegistration> domains = RegisteredDomains();
    RegisterDomain(domains.front());
    EXPECT_EQ(Tdm().parts().size(), domains.size());
}

TEST(Domains, AWriteTheDatabaseRefusedIsSaidAsItsDomainSaysIt)
{
    // The parcels' registration says a second cadastral number in Russian.
    const QString twice = WriteErrorText("UNIQUE constraint failed: Parcels.CadastralNo");
    EXPECT_TRUE(twice.startsWith("Участок с таким кадастровым номером уже есть в таблице \"Земельные участки\""))
        << twice.toStdString();
    for (const char* message : {"UNIQUE constraint failed: Segments.SegmentNo", "database is locked", ""})
        EXPECT_EQ(WriteErrorText(message), QString::fromUtf8(message));
}
