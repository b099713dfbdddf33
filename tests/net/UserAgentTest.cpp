/*
 * Checks how the User-Agent text is put together from the app version, the device data and an
 * optional custom suffix, and that the first result is kept. Fake configuration and device objects
 * feed the service, runSync waits for its asynchronous calls, and the fake's read counter shows
 * whether the device was asked again. The last test covers the token helper and the device source
 * that reads an os-release file.
 */
#include "net/UserAgentService.h"

#include "net/NetFakes.h"
#include "support/TestUtil.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;
using testutil::runSync;

TEST(UserAgent, FallbackBeforeBuildingThenTheFullText)
{
    struct Case {
        const char *name;
        tamsel::DeviceInfo device;
        std::optional<QString> custom;
        QString expected;
    };
    // The build number decides the Windows name, not the product name alone: 22631 turns "Windows
    // 10 Pro" into "Windows 11 Pro", while 21999 leaves the 10 in place. An empty product name
    // still keeps the separator and the space after it.
    const Case cases[] = {
        {"windows 11 build",
         {"Windows 10 Pro", 22631},
         QStringLiteral("campus-client"),
         "tesmer/2.3.1 (Windows; Windows 11 Pro) campus-client"},
        {"windows 10 build", {"Windows 10 Pro", 19045}, std::nullopt, "tesmer/2.3.1 (Windows; Windows 10 Pro)"},
        {"empty custom adds nothing", {"Windows 10 Home", 21999}, QString(), "tesmer/2.3.1 (Windows; Windows 10 Home)"},
        {"no product name", {"", 0}, std::nullopt, "tesmer/2.3.1 (Windows; )"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testnet::FakeConfig config;
        config.customUa = c.custom;
        testnet::FakeDevice device;
        device.info = c.device;
        UserAgentService service(config, device, "2.3.1");
        // Until the text is built, callers get a fixed fallback whose version is not the 2.3.1
        // passed in.
        EXPECT_EQ(service.userAgent(), "tesmer/1.0.0");
        EXPECT_FALSE(service.isBuilt());
        LogCapture log;
        EXPECT_EQ(runSync(service.buildUserAgent()), c.expected);
        EXPECT_EQ(service.userAgent(), c.expected);
        EXPECT_TRUE(log.contains("[UserAgentService] User-Agent: " + c.expected));
    }
}

TEST(UserAgent, BuiltOnceAndKeptWhenTheConfigurationChanges)
{
    // Copied from optionals: GCC 12 at -O2 takes a QString moved into a fresh
    // optional for a read of its empty payload.
    const std::optional<QString> before = QStringLiteral("a"), after = QStringLiteral("b");
    testnet::FakeConfig config;
    config.customUa = before;
    testnet::FakeDevice device;
    UserAgentService service(config, device, "2.3.1");
    runSync(service.init());
    config.customUa = after;
    runSync(service.init());
    // The suffix is still "a" although the configuration now says "b", and three calls cost one
    // device read.
    EXPECT_EQ(runSync(service.buildUserAgent()), "tesmer/2.3.1 (Windows; Windows 10 Pro) a");
    EXPECT_EQ(device.reads, 1);
}

TEST(UserAgent, AFailedDeviceReadCachesTheFallback)
{
    testnet::FakeConfig config;
    testnet::FakeDevice device;
    device.fail = true;
    UserAgentService service(config, device, "2.3.1");
    LogCapture log;
    EXPECT_EQ(runSync(service.buildUserAgent()), "tesmer/1.0.0");
    // A failed read also counts as built, so the fallback stays even once the device works again,
    // and reads remains 1.
    EXPECT_TRUE(service.isBuilt());
    EXPECT_TRUE(log.contains("[UserAgentService] Failed to get User-Agent: registry unavailable"));
    device.fail = false;
    EXPECT_EQ(runSync(service.buildUserAgent()), "tesmer/1.0.0");
    EXPECT_EQ(device.reads, 1);
}

TEST(UserAgent, ProductTokenAndTheStandInDeviceSource)
{
    // Of a dotted id with three parts the middle one is taken; an id without dots is used whole.
    EXPECT_EQ(UserAgentService::productToken("qorv.tesmer.app"), "tesmer");
    EXPECT_EQ(UserAgentService::productToken("single"), "single");

    QTemporaryDir dir;
    // PRETTY_NAME must win over NAME, and its quotes must be gone from the result.
    testutil::writeFile(dir.filePath("os-release"), "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12\"\n");
    OsReleaseDeviceInfo source(dir.filePath("os-release"));
    EXPECT_EQ(runSync(source.read()).productName, "Debian GNU/Linux 12");
    OsReleaseDeviceInfo missing(dir.filePath("none"));
    EXPECT_THROW(runSync(missing.read()), std::runtime_error);
}
