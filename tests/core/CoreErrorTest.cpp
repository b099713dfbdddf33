/*
 * Checks that CoreError keeps non-ASCII text intact in message() and, as UTF-8, in what().
 */
#include "core/CoreError.h"

#include <gtest/gtest.h>

using namespace tamsel;

TEST(CoreError, CarriesItsMessageAsTextAndAsWhat)
{
    const CoreError error(QStringLiteral("核心连续崩溃 3 次"));
    EXPECT_EQ(error.message(), QStringLiteral("核心连续崩溃 3 次"));
    EXPECT_EQ(QString::fromUtf8(error.what()), error.message());
}
