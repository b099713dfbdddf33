#pragma once

#include "net/HttpClient.h"
#include "util/Clock.h"

#include <memory>
#include <vector>

namespace tamsel {

// The HTTP clients of the core's delay tests, kept while their owner lives. A
// batch runs twenty tests at once against one host and port, and a platform
// client opens at most six connections to one host, queueing the rest: so
// each test takes a client with a free connection, and a client joins when
// none has one. A client per test would also do, but setting up and tearing
// down a platform client blocks the event loop for milliseconds each.
class CoreDelayClients {
public:
    static constexpr int kConnectionsPerClient = 6;

    // One test's hold on a client; letting go frees its connection.
    class Lease {
    public:
        Lease(std::shared_ptr<HttpClient> client, std::shared_ptr<int> inUse);
        ~Lease();
        Lease(Lease &&other) noexcept = default;
        Lease &operator=(Lease &&) = delete;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;

        HttpClient &client() const { return *m_client; }

    private:
        std::shared_ptr<HttpClient> m_client;
        std::shared_ptr<int> m_inUse;
    };

    explicit CoreDelayClients(Clock &clock) : m_clock(clock) {}
    ~CoreDelayClients();
    CoreDelayClients(const CoreDelayClients &) = delete;
    CoreDelayClients &operator=(const CoreDelayClients &) = delete;

    // The least busy client that has a connection to spare, else a new one.
    Lease acquire();
    qsizetype clientCount() const { return qsizetype(m_slots.size()); }

    // What a delay test's client is set to: the whole exchange within the
    // limit, every status handed back, no redirects.
    static HttpClientSettings settings();

private:
    struct Slot {
        std::shared_ptr<HttpClient> client;
        std::shared_ptr<int> inUse;
    };

    Clock &m_clock;
    std::vector<Slot> m_slots;
};

}  // namespace tamsel
