#pragma once
// The domains of a program: the subsystems whose cores add a part to the
// data module (DataModulePart.h) and rows to the page tables (PageRows.h).
// Each domain core offers one registration function (RegisterSoilValuation,
// RegisterParcels, RegisterMarketModel); a program registers the domains it
// links in one place, before it makes a module or asks for a page row:
//
//     DeclareLinkedDomains(NUVA_LINKED_DOMAINS);
//     RegisterSoilValuation();
//     RegisterParcels();
//     RegisterMarketModel();
//
// NUVA_LINKED_DOMAINS lists the domain cores the program links: each domain
// core's target gives the code that links it the definition
// NUVA_LINKS_DOMAIN_<subsystem>="<name>" (src/<domain>/CMakeLists.txt). A
// module made, or a page table read, while a linked domain is not registered
// (or before the program declared its domains) fails at once, naming the
// domain, instead of running without its datasets, rules or rows.
#include <QString>
#include <vector>

#include "shell/app/PageRows.h"
#include "shell/data/DataModulePart.h"

struct DomainRegistration {
    // 3 soil valuation, 4 parcels, 5 market model: parts are made, and rows
    // listed, in this order.
    int subsystem = 0;
    DataModulePartFactory part = nullptr;
    PageRowsFactory rows = nullptr;
    // The user's text of a write the database refused over the domain's
    // tables (a second row of a unique value); empty for a message that is
    // not about them. On any thread.
    QString (*writeErrorText)(const QString& message) = nullptr;
};

// A second registration of the same subsystem changes nothing.
void RegisterDomain(const DomainRegistration& domain);

struct LinkedDomain {
    int subsystem;
    const char* name;
};

// The domain cores the program links (NUVA_LINKED_DOMAINS); a later call
// replaces the list.
void DeclareLinkedDomains(std::vector<LinkedDomain> linked);

// The registered domains in the order of their subsystems. Throws
// std::logic_error when the program declared no linked domains, or when a
// linked domain is not registered (the message names it).
std::vector<DomainRegistration> RegisteredDomains();
// The text of a write the database refused, for the user, as the registered
// domain whose tables it is about says it; any other message as it is. On
// any thread.
QString WriteErrorText(const QString& message);
// Changes with every registration and declaration (the page tables are made
// again).
int DomainRegistrationCount();

#ifdef NUVA_LINKS_DOMAIN_3
#define NUVA_LINKED_DOMAIN_3 LinkedDomain{3, NUVA_LINKS_DOMAIN_3},
#else
#define NUVA_LINKED_DOMAIN_3
#endif
#ifdef NUVA_LINKS_DOMAIN_4
#define NUVA_LINKED_DOMAIN_4 LinkedDomain{4, NUVA_LINKS_DOMAIN_4},
#else
#define NUVA_LINKED_DOMAIN_4
#endif
#ifdef NUVA_LINKS_DOMAIN_5
#define NUVA_LINKED_DOMAIN_5 LinkedDomain{5, NUVA_LINKS_DOMAIN_5},
#else
#define NUVA_LINKED_DOMAIN_5
#endif
#define NUVA_LINKED_DOMAINS                                                                                            \
    std::vector<LinkedDomain>                                                                                          \
    {                                                                                                                  \
        NUVA_LINKED_DOMAIN_3 NUVA_LINKED_DOMAIN_4 NUVA_LINKED_DOMAIN_5                                                 \
    }
