#pragma once

#include <QString>

namespace tamsel {

// Money is held as integer cents; these write it as yuan by integer arithmetic,
// so no amount is ever off by a rounding of a binary fraction.

// cents / 100 with exactly two decimals and no currency sign: 1990 → "19.90", -5 → "-0.05".
QString yuanDecimal(qint64 cents);
// The same without decimals when the amount is whole: 1500 → "15", 1550 → "15.50".
QString yuanCompact(qint64 cents);
// Whole yuan, a half rounded away from zero: 1050 → "11", 1049 → "10".
QString yuanRounded(qint64 cents);

// "¥" and yuanDecimal: the usual way an amount is shown ("¥19.90", "¥0.00").
QString yuanText(qint64 cents);
// "¥" and yuanCompact: the shop list's prices, the reset price and the balance ("¥15", "¥15.50").
QString yuanCompactText(qint64 cents);

}  // namespace tamsel
