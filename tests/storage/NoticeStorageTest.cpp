/*
 * Checks the record of read notice ids over a real store file in a temporary folder. The tests
 * look at it from two sides: the answers of NoticeStorage and the raw read_notice_ids value
 * beneath it. A second NoticeStorage over a restarted store shows that the ids come back from disk
 * and not from memory.
 */
#include "storage/NoticeStorage.h"
#include "storage/StorageFixture.h"

#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;
using testutil::runSync;

TEST(NoticeStorage, NothingStoredMeansEverythingUnread)
{
    StorageFixture f;
    NoticeStorage notices(*f.storage);
    EXPECT_TRUE(runSync(notices.hasUnread({1, 2})));
    EXPECT_FALSE(runSync(notices.isRead(1)));
    EXPECT_FALSE(runSync(notices.hasUnread({})));
}

TEST(NoticeStorage, MarksInOrderOnceAndPersistsCompactly)
{
    StorageFixture f;
    {
        NoticeStorage notices(*f.storage);
        LogCapture log;
        // The second 5 must change nothing: it neither logs again nor grows the list, so five
        // calls leave four ids.
        for (qint64 id : {3, 7, 5, 5, 12})
            runSync(notices.markAsRead(id));
        EXPECT_EQ(log.count("[NoticeStorage] 标记公告 5 为已读"), 1);
        EXPECT_EQ(runSync(f.storage->read("read_notice_ids")), QStringLiteral("[3,7,5,12]"));
        EXPECT_FALSE(runSync(notices.hasUnread({3, 12})));
        EXPECT_TRUE(runSync(notices.hasUnread({3, 4})));
    }
    // restart() destroys the store the first NoticeStorage was built on, so that object's scope
    // has to end before this line.
    NoticeStorage reloaded(f.restart());
    LogCapture log;
    EXPECT_EQ(runSync(reloaded.getReadIds()), (QList<qint64>{3, 7, 5, 12}));
    EXPECT_TRUE(log.contains("[NoticeStorage] 已读公告: {3, 7, 5, 12}"));
}

TEST(NoticeStorage, BadStoredValueGivesAnEmptySetUntilTheNextMark)
{
    // One bad element discards the whole list: in the first value the valid id 1 still counts as
    // unread.
    for (const char *bad : {"[1,\"2\"]", "{\"a\":1}", "not json", "[1.5]"}) {
        SCOPED_TRACE(bad);
        StorageFixture f;
        runSync(f.storage->write("read_notice_ids", bad));
        NoticeStorage notices(*f.storage);
        LogCapture log;
        EXPECT_FALSE(runSync(notices.isRead(1)));
        EXPECT_TRUE(log.contains("[NoticeStorage] 读取已读状态失败: "));
        runSync(notices.markAsRead(9));
        EXPECT_EQ(runSync(f.storage->read("read_notice_ids")), QStringLiteral("[9]"));
    }
}

TEST(NoticeStorage, ClearAllForgetsEverything)
{
    StorageFixture f;
    NoticeStorage notices(*f.storage);
    runSync(notices.markAsRead(1));
    LogCapture log;
    runSync(notices.clearAll());
    EXPECT_TRUE(log.contains("[NoticeStorage] 已清除所有已读记录"));
    EXPECT_TRUE(runSync(notices.hasUnread({1})));
    EXPECT_EQ(runSync(f.storage->read("read_notice_ids")), std::nullopt);
    EXPECT_EQ(runSync(NoticeStorage(f.restart()).getReadIds()), QList<qint64>{});
}
