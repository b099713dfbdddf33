/*
 * Checks how the process table is read from its JSON file: entries that do not fit are dropped one
 * by one, and a file that is missing or is no JSON array gives an empty list instead of an error.
 */
#include "platform/StandinProcessTable.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace tamsel;

TEST(StandinProcessTable, LoadKeepsOnlyEntriesWithAPositiveIntegerPidAndAnImageText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Of thirteen entries two fit. 18446744073709551615 is 2^64-1, too large for a qint64, while
    // 9223372036854775807 is 2^63-1, the largest pid that is kept.
    testutil::writeFile(QDir(dir.path()).filePath(StandinProcessTable::fileName()),
                        R"([{"pid": 0, "image": "zero"}, {"pid": -4, "image": "group"}, {"pid": "12", "image": "text"},
                            {"pid": 1.5, "image": "real"}, {"pid": 18446744073709551615, "image": "huge"},
                            {"image": "no pid"}, {"pid": null, "image": "null pid"}, {"pid": 12},
                            {"pid": 13, "image": 7}, "loose text", 5,
                            {"pid": 12, "image": "CoreImage"}, {"pid": 9223372036854775807, "image": "Largest"}])");

    const QList<StandinProcessEntry> entries = StandinProcessTable(dir.path()).load();

    // Stops here on a wrong size, as the lines below index both entries.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].pid, 12);
    EXPECT_EQ(entries[0].image, QStringLiteral("CoreImage"));
    EXPECT_EQ(entries[1].pid, std::numeric_limits<qint64>::max());
    EXPECT_EQ(entries[1].image, QStringLiteral("Largest"));
}

TEST(StandinProcessTable, LoadOfAMissingOrBrokenTableIsEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const StandinProcessTable table(dir.path());
    EXPECT_TRUE(table.load().isEmpty());
    // An empty file, an object where an array belongs, and an array cut off midway.
    for (const char *text : {"", "{\"pid\": 12, \"image\": \"CoreImage\"}", "[{\"pid\": 12,"}) {
        SCOPED_TRACE(text);
        testutil::writeFile(table.filePath(), text);
        EXPECT_TRUE(table.load().isEmpty());
    }
}
