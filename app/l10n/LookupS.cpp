/*
 * Both lookupS overloads end in chooseTextsCode, which normalises the codes through Qt, lists
 * candidates from most to least specific and returns the first one that has texts.
 */
#include "l10n/LookupS.h"

namespace tamsel {
namespace {

// A code Qt does not know comes back unchanged, so the search still runs and can reach its
// fallbacks.
QString canonicalLanguage(QStringView code)
{
    const auto language = QLocale::codeToLanguage(code);
    return language == QLocale::AnyLanguage ? code.toString() : QLocale::languageToCode(language);
}

QString canonicalCountry(QStringView code)
{
    if (code.isEmpty())
        return {};
    const auto territory = QLocale::codeToTerritory(code);
    return territory == QLocale::AnyTerritory ? code.toString() : QLocale::territoryToCode(territory);
}

}  // namespace

QStringList supportedLocaleCodes()
{
    return {QStringLiteral("ar"),    QStringLiteral("en"),   QStringLiteral("fa"), QStringLiteral("ja"),
            QStringLiteral("ko"),    QStringLiteral("ru"),   QStringLiteral("vi"), QStringLiteral("zh"),
            QStringLiteral("zh_CN"), QStringLiteral("zh_TW")};
}

QString chooseTextsCode(QStringView language, QStringView country, const std::function<bool(QStringView)> &built)
{
    const QString lang = canonicalLanguage(language);
    const QString ctry = canonicalCountry(country);
    // For zh and tw the list is zh_TW, zh, zh, en; for zh and HK it is zh, zh, en; for ja it is
    // ja, zh, en. Repeated entries only cost a second check.
    QStringList candidates;
    if (lang == u"zh" && (ctry == u"CN" || ctry == u"TW"))
        candidates << lang + u'_' + ctry;
    candidates << lang << QStringLiteral("zh") << QStringLiteral("en");
    for (const auto &code : candidates)
        if (built(code))
            return code;
    // Reached only when `built` rejects all candidates, zh and en included.
    return {};
}

const S &lookupS(QStringView language, QStringView country)
{
    const QString code =
        chooseTextsCode(language, country, [](QStringView c) { return l10n::builtTexts(c) != nullptr; });
    // The build refuses to produce a binary without the Chinese and English texts.
    return *l10n::builtTexts(code);
}

const S &lookupS(const QLocale &locale)
{
    return lookupS(QLocale::languageToCode(locale.language()), QLocale::territoryToCode(locale.territory()));
}

}  // namespace tamsel
