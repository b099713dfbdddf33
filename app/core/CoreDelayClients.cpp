/*
 * Spreads concurrent tests over HTTP clients by counting leases: a lease raises its client's
 * counter when built and lowers it when destroyed, and it shares ownership of both, so it stays
 * valid even after the pool is gone.
 */
#include "core/CoreDelayClients.h"

#include "core/CoreDelayTest.h"

#include <limits>

namespace tamsel {

CoreDelayClients::Lease::Lease(std::shared_ptr<HttpClient> client, std::shared_ptr<int> inUse)
    : m_client(std::move(client)), m_inUse(std::move(inUse))
{
    ++*m_inUse;
}

CoreDelayClients::Lease::~Lease()
{
    // Moving a lease leaves its counter null, so one acquired connection is given back once.
    if (m_inUse)
        --*m_inUse;
}

CoreDelayClients::~CoreDelayClients()
{
    // Tests still running end now, with -1, rather than outlive their owner.
    for (const Slot &slot : m_slots)
        slot.client->close();
}

CoreDelayClients::Lease CoreDelayClients::acquire()
{
    const Slot *best = nullptr;
    for (const Slot &slot : m_slots) {
        // With counts 6, 2 and 4 the second client wins; with 6 and 6 none does and a client is
        // added.
        if (*slot.inUse < kConnectionsPerClient && (!best || *slot.inUse < *best->inUse))
            best = &slot;
    }
    if (!best) {
        m_slots.push_back({HttpClient::create(m_clock, HttpRoute::direct(), settings(), {}), std::make_shared<int>(0)});
        best = &m_slots.back();
    }
    return Lease(best->client, best->inUse);
}

HttpClientSettings CoreDelayClients::settings()
{
    HttpClientSettings settings;
    settings.connectTimeout = kCoreDelayLimit;
    settings.totalTimeout = kCoreDelayLimit;
    settings.maxAcceptedStatus = std::numeric_limits<int>::max();
    settings.followRedirects = false;
    return settings;
}

}  // namespace tamsel
