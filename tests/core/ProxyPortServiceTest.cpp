/*
 * Checks how the proxy port is read from storage, refused or accepted, and flagged as changed.
 * PortFixture gives each case its own storage and service, and the service asks for the pre-proxy
 * switch through a callback, so a test can flip it later. Availability is probed on the real
 * loopback interface, with HeldPort occupying a port and freePortPair finding a free one. Outcomes
 * are compared in both the service and the storage, so a half-applied change would show.
 */
#include "core/ProxyPortService.h"
#include "storage/StorageFixture.h"
#include "support/TestUtil.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;

namespace {

constexpr int kDefault = 6830;

struct PortFixture {
    StorageFixture store;
    bool preProxy = false;
    // The callback captures this fixture, so the fixture must stay where it was built.
    ProxyPortService service{*store.storage, kDefault, [this] { return preProxy; }};

    std::optional<QString> stored() { return runSync(store.storage->read(ProxyPortService::kStorageKey)); }
};

// A port that some other program holds for as long as the server lives.
struct HeldPort {
    QTcpServer server;
    explicit HeldPort(quint16 port = 0) { EXPECT_TRUE(server.listen(QHostAddress::LocalHost, port)); }
    int port() const { return server.serverPort(); }
};

// A free port with a free neighbour above it.
int freePortPair()
{
    // The probe is closed before the number is returned, so the port is free at that moment but
    // not reserved. 65535 is passed over because it has no neighbour above, and 0 reports that 50
    // attempts found no pair.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const int port = probe.serverPort();
        probe.close();
        if (port < 65535 && ProxyPortService::isPortAvailable(port + 1))
            return port;
    }
    return 0;
}

QString setPortError(ProxyPortService &service, int port)
{
    try {
        runSync(service.setPort(port));
    } catch (const CoreError &e) {
        return e.message();
    }
    return {};
}

}  // namespace

TEST(ProxyPortService, InitReadsTheStoredChoiceOnceAndFallsBackOnBadValues)
{
    // A stored 80 is taken as it stands, although setPort refuses anything below 1024: the range
    // is not applied on reading.
    const struct {
        std::optional<const char *> stored;
        int expected;
    } cases[] = {{std::nullopt, kDefault}, {"abc", kDefault}, {"", kDefault}, {"7890", 7890}, {"80", 80}};
    for (const auto &c : cases) {
        PortFixture f;
        if (c.stored)
            runSync(f.store.storage->write(ProxyPortService::kStorageKey, QString::fromUtf8(*c.stored)));
        runSync(f.service.init());
        EXPECT_EQ(f.service.currentPort(), c.expected) << c.stored.value_or("(none)");
    }

    PortFixture f;
    runSync(f.service.init());
    const int port = freePortPair();
    runSync(f.service.setPort(port));
    runSync(f.store.storage->write(ProxyPortService::kStorageKey, QStringLiteral("7000")));
    runSync(f.service.init());
    EXPECT_EQ(f.service.currentPort(), port) << "a second init leaves the port that was set";
}

TEST(ProxyPortService, RefusalsChangeNothing)
{
    HeldPort held;
    const struct {
        bool preProxy;
        int port;
        QString message;
    } cases[] = {
        {false, 1023, QStringLiteral("端口必须在 1024-65535 之间")},
        {false, 65536, QStringLiteral("端口必须在 1024-65535 之间")},
        {true, 65535, QStringLiteral("端口必须在 1024-65534 之间")},
        {false, held.port(), QStringLiteral("端口 %1 已被其他程序占用，请更换端口").arg(held.port())},
        {true, held.port() - 1, QStringLiteral("端口 %1 已被其他程序占用，请更换端口").arg(held.port())},
    };
    // With the pre-proxy on, the port above must be free too, which lowers the limit to 65534. If
    // 5000 is held and 4999 is asked for, the message names 5000, the port that is in the way.
    for (const auto &c : cases) {
        PortFixture f;
        f.preProxy = c.preProxy;
        runSync(f.store.storage->write(ProxyPortService::kStorageKey, QStringLiteral("7000")));
        runSync(f.service.init());
        if (c.preProxy && c.port == held.port() - 1 && !ProxyPortService::isPortAvailable(c.port))
            continue;  // the neighbour below happens to be taken as well
        EXPECT_EQ(setPortError(f.service, c.port), c.message) << c.port;
        EXPECT_EQ(f.service.currentPort(), 7000);
        EXPECT_EQ(f.stored(), QStringLiteral("7000"));
        EXPECT_FALSE(f.service.portChanged());
    }
}

TEST(ProxyPortService, AcceptedPortsAreStoredAndFlagAChange)
{
    PortFixture f;
    runSync(f.service.init());
    const int port = freePortPair();
    ASSERT_NE(port, 0);

    f.preProxy = true;
    runSync(f.service.setPort(port));
    EXPECT_EQ(f.service.currentPort(), port);
    EXPECT_EQ(f.stored(), QString::number(port));
    EXPECT_TRUE(f.service.takePortChanged());
    EXPECT_FALSE(f.service.portChanged()) << "taking the flag clears it";

    // The flag was taken just above, so it could be set here only by this second call.
    runSync(f.service.setPort(port));
    EXPECT_EQ(f.stored(), QString::number(port));
    EXPECT_FALSE(f.service.portChanged()) << "the same port again is no change";
}
