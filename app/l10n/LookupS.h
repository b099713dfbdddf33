#pragma once

#include "l10n/S.h"

#include <QLocale>
#include <QString>
#include <QStringView>

#include <functional>

namespace tamsel {

// The languages the application offers, in the order of its supported locales.
QStringList supportedLocaleCodes();

// Which texts a locale gets: zh with CN or TW picks that variant, otherwise the language
// decides. A language without texts (unsupported, or a translation that is not built in)
// falls back to its base language, then to Chinese, then to English, instead of failing;
// `built` tells which codes have texts. Codes are compared in Qt's canonical form
// (iw reads he, in reads id, tw reads TW); scripts are not looked at.
QString chooseTextsCode(QStringView language, QStringView country, const std::function<bool(QStringView)> &built);

// The texts for a locale, chosen as above among the languages built into the binary.
// The caller keeps its own locale; only the texts fall back.
const S &lookupS(QStringView language, QStringView country = {});
// Note that QLocale fills in likely subtags: QLocale("zh_Hant") reads zh_TW.
const S &lookupS(const QLocale &locale);

}  // namespace tamsel
