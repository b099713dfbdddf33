/*
 * Checks that a line reaches only the innermost live LogCapture, and that the outer one resumes
 * once the inner is destroyed.
 */
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;

TEST(AppLog, DiscardsByDefaultAndCapturesWhileHooked)
{
    appLog(QStringLiteral("[Test] before"));  // no function installed: goes nowhere
    {
        LogCapture outer;
        appLog(QStringLiteral("[Test] one"));
        {
            LogCapture inner;
            appLog(QStringLiteral("[Test] two"));
            EXPECT_EQ(inner.lines(), QStringList{QStringLiteral("[Test] two")});
        }
        appLog(QStringLiteral("[Test] three"));
        // "two" is absent because the inner capture took it.
        EXPECT_EQ(outer.lines(), (QStringList{QStringLiteral("[Test] one"), QStringLiteral("[Test] three")}));
        EXPECT_EQ(outer.count(QStringLiteral("[Test]")), 2);
    }
}
