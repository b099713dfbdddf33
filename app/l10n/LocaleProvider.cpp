/*
 * Holds the current locale, chooses it at start and changes it on request. init() takes the first
 * that fits: the default when i18n is off, the saved choice, the system's exact locale, its
 * language, en_US, then the first supported entry. Every change passes through apply(), which
 * keeps the attached texts in step. setLocale() also emits localeChanged, rebuilds the tray menu
 * and saves the code for the next init(), whereas init() itself emits nothing.
 */
#include "l10n/LocaleProvider.h"

#include "l10n/LookupS.h"
#include "l10n/Texts.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QLocale>

namespace tamsel {

LocaleProvider::LocaleProvider(SecureStorage &storage, I18nSource i18n, SystemLocaleSource systemLocale,
                               QObject *parent)
    : QObject(parent), m_storage(storage), m_i18n(std::move(i18n)), m_systemLocale(std::move(systemLocale))
{}

void LocaleProvider::attachTexts(Texts *texts)
{
    // Texts attached late catch up at once with the locale already chosen; null detaches them.
    m_texts = texts;
    if (m_texts)
        m_texts->setLanguage(m_locale.language, m_locale.country);
}

AppLocale LocaleProvider::parseLocaleCode(const QString &code)
{
    const QStringList pieces = code.split(QLatin1Char('_'));
    // "zh_CN" gives zh and CN, while "ja" gives ja and no country.
    if (pieces.size() < 2)
        return {pieces.value(0), QString()};
    return {pieces.at(0), pieces.at(1)};
}

AppLocale LocaleProvider::systemUiLocale()
{
    const QLocale system = QLocale::system();
    return {QLocale::languageToCode(system.language()), QLocale::territoryToCode(system.territory())};
}

const S &LocaleProvider::strings() const
{
    return lookupS(m_locale.language, m_locale.country);
}

void LocaleProvider::apply(const AppLocale &locale)
{
    m_locale = locale;
    if (m_texts)
        m_texts->setLanguage(m_locale.language, m_locale.country);
}

QCoro::Task<> LocaleProvider::init()
{
    const I18nConfig i18n = m_i18n ? m_i18n() : I18nConfig{};
    if (!i18n.enabled) {
        apply(parseLocaleCode(i18n.defaultLocale));
        appLog(QStringLiteral("[LocaleProvider] i18n disabled, using defaultLocale: ") + i18n.defaultLocale);
        co_return;
    }

    try {
        const auto saved = co_await m_storage.read(kUserLocaleKey);
        // A saved code that is no longer supported is passed over, and the choice goes on with the
        // system's locale.
        if (saved && i18n.supportedLocales.contains(*saved)) {
            apply(parseLocaleCode(*saved));
            appLog(QStringLiteral("[LocaleProvider] Restored saved locale: ") + *saved);
            co_return;
        }
    } catch (const std::exception &e) {
        // A storage failure is not the end: the system's locale is tried next.
        appLog(QStringLiteral("[LocaleProvider] Failed to read saved locale: ") + errorText(e));
    }

    const AppLocale system = m_systemLocale ? m_systemLocale() : systemUiLocale();
    const QString language = system.language;
    const QString combined = language + QLatin1Char('_') + system.country;
    // The whole list is searched for an exact match before any match by language. With zh_CN
    // listed before zh_TW, a zh_TW system would otherwise get zh_CN.
    for (const QString &entry : i18n.supportedLocales) {
        if (entry == combined) {
            apply(parseLocaleCode(entry));
            appLog(QStringLiteral("[LocaleProvider] Auto-matched system locale: ") + entry);
            co_return;
        }
    }
    for (const QString &entry : i18n.supportedLocales) {
        // The first entry in list order wins: a fr_CA system gets fr_FR when that is the first
        // French one.
        if (entry.startsWith(language)) {
            apply(parseLocaleCode(entry));
            appLog(QStringLiteral("[LocaleProvider] Auto-matched system language: ") + entry
                   + QStringLiteral(" (system: ") + combined + QLatin1Char(')'));
            co_return;
        }
    }
    if (i18n.supportedLocales.contains(QStringLiteral("en_US"))) {
        apply({QStringLiteral("en"), QStringLiteral("US")});
        appLog(QStringLiteral("[LocaleProvider] No match, defaulting to en_US"));
        co_return;
    }
    // With an empty list nothing is applied, and the locale stays what it was.
    if (!i18n.supportedLocales.isEmpty()) {
        apply(parseLocaleCode(i18n.supportedLocales.first()));
        appLog(QStringLiteral("[LocaleProvider] No match, using first supported: ") + i18n.supportedLocales.first());
    }
}

// The code is taken by value, because a caller such as the language list does not wait, and its
// string may be gone before the write ends.
QCoro::Task<> LocaleProvider::setLocale(QString code)
{
    const AppLocale next = parseLocaleCode(code);
    // Choosing the current locale again emits nothing and saves nothing.
    if (next == m_locale)
        co_return;
    // Applied before the signal and the tray menu, so that both find the new locale and texts.
    apply(next);
    emit localeChanged();
    if (m_rebuildTrayMenu)
        m_rebuildTrayMenu();
    try {
        // Saved last, so the interface does not wait for the storage; after a failed write the
        // choice still holds for this run. The code is stored unparsed, as init() looks for that
        // exact text among the supported ones.
        co_await m_storage.write(kUserLocaleKey, code);
        appLog(QStringLiteral("[LocaleProvider] Locale saved: ") + code);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[LocaleProvider] Failed to save locale: ") + errorText(e));
    }
}

}  // namespace tamsel
