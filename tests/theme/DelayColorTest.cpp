// The delay colours at their boundaries, from the theme record and from the fall-backs.

#include "theme/DelayColor.h"
#include "config/ThemeConfig.h"
#include "util/Json.h"

#include <gtest/gtest.h>

using namespace tamsel;

TEST(DelayColor, BoundariesTakeTheNextBandWithTheRecordsColoursOrTheFallbacks)
{
    const ThemeConfig builtIn;
    // Each band of its own colour; "slow" unreadable, so it keeps its fall-back.
    const ThemeConfig own = ThemeConfig::fromJson(parseJson(std::string_view(
        R"({"mode": "advanced", "delayExcellent": "#010101", "delayGood": "#020202", "delayMedium": "#030303",
            "delaySlow": "#nothex", "delayTimeout": "#050505"})")));
    const struct {
        int delay;
        QRgb fallback;
        QRgb configured;
    } cases[] = {
        {-1, 0xFF9E9E9E, 0xFF9E9E9E},  {-500, 0xFF9E9E9E, 0xFF9E9E9E}, {0, 0xFF22C55E, 0xFF010101},
        {99, 0xFF22C55E, 0xFF010101},  {100, 0xFF84CC16, 0xFF020202},  {199, 0xFF84CC16, 0xFF020202},
        {200, 0xFFEAB308, 0xFF030303}, {299, 0xFFEAB308, 0xFF030303},  {300, 0xFFF97316, 0xFFF97316},
        {499, 0xFFF97316, 0xFFF97316}, {500, 0xFFEF4444, 0xFF050505},  {60000, 0xFFEF4444, 0xFF050505},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.delay);
        EXPECT_EQ(delayColor(c.delay, builtIn).rgba(), c.fallback);
        EXPECT_EQ(delayColor(c.delay, own).rgba(), c.configured);
    }
}
