/*
 * Keeps one process-wide list of registered domains, sorted by subsystem and guarded by a mutex,
 * beside the list of domains the program says it links. The two may be filled in either order,
 * because RegisteredDomains compares them only when it is called and throws on a gap.
 * WriteErrorText needs no declaration and asks the registered domains in turn.
 */
#include "shell/app/Domains.h"

#include <QString>
#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<DomainRegistration> domains; // in the order of the subsystems
    // No value means nothing was declared, which is an error on reading; a declared empty list is
    // valid.
    std::optional<std::vector<LinkedDomain>> linked;
    int count = 0;
};

Registry& registry()
{
    static Registry r;
    return r;
}

[[noreturn]] void fail(const QString& message)
{
    throw std::logic_error(message.toStdString());
}

} // namespace

void RegisterDomain(const DomainRegistration& domain)
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    // Finds the first entry not below the new subsystem, so inserting there keeps the order: with
    // 3 and 5 present, 4 goes before 5.
    const auto at = std::lower_bound(r.domains.begin(), r.domains.end(), domain.subsystem,
                                     [](const DomainRegistration& d, int n) { return d.subsystem < n; });
    if (at != r.domains.end() && at->subsystem == domain.subsystem)
        return;
    r.domains.insert(at, domain);
    ++r.count;
}

void DeclareLinkedDomains(std::vector<LinkedDomain> linked)
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.linked = std::move(linked);
    ++r.count;
}

std::vector<DomainRegistration> RegisteredDomains()
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    if (!r.linked)
        fail(QStringLiteral("Программа не объявила подключённые подсистемы "
                            "(DeclareLinkedDomains(NUVA_LINKED_DOMAINS) перед регистрацией подсистем)"));
    for (const LinkedDomain& l : *r.linked)
        if (std::none_of(r.domains.begin(), r.domains.end(),
                         [&](const DomainRegistration& d) { return d.subsystem == l.subsystem; }))
            fail(QStringLiteral("Подсистема «%1» подключена к программе, но не зарегистрирована: "
                                "нет её части модуля данных и строк её страниц")
                     .arg(QString::fromUtf8(l.name)));
    // Returned as a copy, so the caller can walk it after the lock is released.
    return r.domains;
}

QString WriteErrorText(const QString& message)
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    // The callbacks run with the mutex held, so they must not call back into this registry. The
    // first non-empty text wins.
    for (const DomainRegistration& d : r.domains)
        if (d.writeErrorText)
            if (QString text = d.writeErrorText(message); !text.isEmpty())
                return text;
    return message;
}

int DomainRegistrationCount()
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    return r.count;
}
