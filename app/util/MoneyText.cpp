/*
 * Writes integer cents as yuan text: the unsigned magnitude is split at 100 and the sign put back
 * in front, so the divisions never meet a negative number.
 */
#include "util/MoneyText.h"

namespace tamsel {
namespace {

// The magnitude as unsigned: the smallest qint64 has no positive counterpart.
quint64 magnitude(qint64 cents)
{
    return cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
}

QString sign(qint64 cents)
{
    return cents < 0 ? QStringLiteral("-") : QString();
}

}  // namespace

QString yuanDecimal(qint64 cents)
{
    const quint64 m = magnitude(cents);
    return sign(cents) + QString::number(m / 100) + u'.' + QStringLiteral("%1").arg(m % 100, 2, 10, QLatin1Char('0'));
}

QString yuanCompact(qint64 cents)
{
    const quint64 m = magnitude(cents);
    return m % 100 == 0 ? sign(cents) + QString::number(m / 100) : yuanDecimal(cents);
}

QString yuanRounded(qint64 cents)
{
    const quint64 m = magnitude(cents);
    const quint64 whole = m / 100 + (m % 100 >= 50 ? 1 : 0);
    // An amount that rounds to nothing loses its sign: -49 gives "0", not "-0", while -50 gives
    // "-1".
    return (whole == 0 ? QString() : sign(cents)) + QString::number(whole);
}

QString yuanText(qint64 cents)
{
    return QStringLiteral("¥") + yuanDecimal(cents);
}

QString yuanCompactText(qint64 cents)
{
    return QStringLiteral("¥") + yuanCompact(cents);
}

}  // namespace tamsel
