#include "core/CorePorts.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

using namespace tamsel;

// The expected numbers are worked out by hand from the rule, not by the code under test.
TEST(CorePorts, HashOverUtf16CodeUnitsKeepsThirtyOneBits)
{
    struct Case {
        const char *name;
        QString id;
        qint32 hash;
    };
    const Case cases[] = {
        {"empty", QString(), 0},
        {"one letter", QStringLiteral("a"), 97},
        {"two letters", QStringLiteral("ab"), 97 * 31 + 98},
        // Two code units: 0xD83D * 31 + 0xDE00.
        {"a character outside the BMP", QStringLiteral("😀"), 1'772'899},
        // Long enough that the product overflows 31 bits many times.
        {"the application id", QStringLiteral("qorv.tesmer.app"), 797'135'415},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CorePorts::portHash(c.id), c.hash);
    }
}

TEST(CorePorts, StandardPortsAndAddresses)
{
    // 797135415 % 500 == 415.
    const CorePorts &ports = CorePorts::standard();
    EXPECT_EQ(ports.controllerPort, 19415);
    EXPECT_EQ(ports.mixedPortDefault, 6830);
    EXPECT_EQ(ports.controllerAddress(), QStringLiteral("127.0.0.1:19415"));
    EXPECT_EQ(ports.baseUrl(), QStringLiteral("http://127.0.0.1:19415"));
    EXPECT_EQ(&CorePorts::standard(), &ports);

    const CorePorts moved = ports.withControllerPort(41234);
    EXPECT_EQ(moved.controllerPort, 41234);
    EXPECT_EQ(moved.mixedPortDefault, 6830);
    EXPECT_EQ(moved.baseUrl(), QStringLiteral("http://127.0.0.1:41234"));
    EXPECT_EQ(ports.controllerPort, 19415);
}

TEST(CorePorts, RangeEnds)
{
    struct Case {
        const char *name;
        QString id;
        int controller;
        int mixed;
    };
    const Case cases[] = {
        {"hash 0", QString(), 19000, 6000},
        // "a" followed by U+01F3 hashes to 97 * 31 + 499 = 3506, 3506 % 500 == 6.
        {"hash 3506", QStringLiteral("a\u01F3"), 19006, 6012},
        // U+01F3 alone: 499, the last slot.
        {"last slot", QStringLiteral("\u01F3"), 19499, 6998},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CorePorts ports = CorePorts::forApplicationId(c.id);
        EXPECT_EQ(ports.controllerPort, c.controller);
        EXPECT_EQ(ports.mixedPortDefault, c.mixed);
    }
}
