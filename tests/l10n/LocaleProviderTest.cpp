// How the start locale is chosen, and how a change is saved and announced.

#include "l10n/LocaleProvider.h"
#include "l10n/Texts.h"
#include "storage/StorageFixture.h"
#include "util/Log.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tamsel;
using testutil::runSync;

namespace {

I18nConfig enabledWith(QStringList supported)
{
    I18nConfig c;
    c.enabled = true;
    c.supportedLocales = std::move(supported);
    return c;
}

}  // namespace

TEST(LocaleProvider, ChoosesTheStartLocale)
{
    const QStringList three = {"zh_CN", "en_US", "ja_JP"};
    struct Case {
        const char *name;
        I18nConfig i18n;
        std::optional<QString> stored;
        AppLocale system;
        QString expected;
        QString log;
    };
    I18nConfig disabled;
    disabled.defaultLocale = "zh_TW";
    const Case cases[] = {
        {"disabled uses the default",
         disabled,
         QString("ja_JP"),
         {"en", "GB"},
         "zh_TW",
         "[LocaleProvider] i18n disabled, using defaultLocale: zh_TW"},
        {"saved choice",
         enabledWith(three),
         QString("ja_JP"),
         {"en", "GB"},
         "ja_JP",
         "[LocaleProvider] Restored saved locale: ja_JP"},
        {"unlisted saved choice, language prefix",
         enabledWith(three),
         QString("ko_KR"),
         {"en", "GB"},
         "en_US",
         "[LocaleProvider] Auto-matched system language: en_US (system: en_GB)"},
        {"exact system locale",
         enabledWith(three),
         std::nullopt,
         {"ja", "JP"},
         "ja_JP",
         "[LocaleProvider] Auto-matched system locale: ja_JP"},
        {"traditional system, simplified listed",
         enabledWith(three),
         std::nullopt,
         {"zh", "TW"},
         "zh_CN",
         "[LocaleProvider] Auto-matched system language: zh_CN (system: zh_TW)"},
        {"no match, en_US listed",
         enabledWith(three),
         std::nullopt,
         {"fr", "FR"},
         "en_US",
         "[LocaleProvider] No match, defaulting to en_US"},
        {"no match, first entry",
         enabledWith({"ru_RU", "vi_VN"}),
         std::nullopt,
         {"fr", "FR"},
         "ru_RU",
         "[LocaleProvider] No match, using first supported: ru_RU"},
        {"bare system language matches no entry exactly",
         enabledWith({"de_DE"}),
         std::nullopt,
         {"de", ""},
         "de_DE",
         "[LocaleProvider] Auto-matched system language: de_DE (system: de_)"},
        {"empty list keeps the initial locale", enabledWith({}), std::nullopt, {"fr", "FR"}, "zh_CN", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StorageFixture f;
        if (c.stored)
            runSync(f.storage->write(LocaleProvider::kUserLocaleKey, *c.stored));
        LocaleProvider provider(
            *f.storage, [i18n = c.i18n] { return i18n; }, [system = c.system] { return system; });
        QSignalSpy changed(&provider, &LocaleProvider::localeChanged);
        runSync(f.storage->ensureLoaded());
        LogCapture log;
        runSync(provider.init());
        EXPECT_EQ(provider.localeCode(), c.expected);
        EXPECT_EQ(changed.count(), 0);  // no view exists yet
        const QString lines = log.lines().join('\n');
        EXPECT_EQ(lines, c.log) << lines.toStdString();
    }
}

TEST(LocaleProvider, SetLocaleSavesNotifiesAndUpdatesTheTexts)
{
    StorageFixture f;
    LocaleProvider provider(*f.storage, [] { return enabledWith({"zh_CN", "en_US"}); });
    Texts texts(QStringLiteral("zh"), QStringLiteral("CN"));
    provider.attachTexts(&texts);
    int trayRebuilds = 0;
    provider.setTrayMenuRebuilder([&] { ++trayRebuilds; });
    QSignalSpy changed(&provider, &LocaleProvider::localeChanged);

    runSync(provider.setLocale("zh_CN"));  // the current one: nothing happens
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(runSync(f.storage->read(LocaleProvider::kUserLocaleKey)), std::nullopt);

    LogCapture log;
    runSync(provider.setLocale("en_US"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(trayRebuilds, 1);
    EXPECT_EQ(texts.t(QStringLiteral("smart")), QStringLiteral("Smart"));
    EXPECT_EQ(runSync(f.restart().read(LocaleProvider::kUserLocaleKey)), QStringLiteral("en_US"));
    EXPECT_TRUE(log.contains("[LocaleProvider] Locale saved: en_US"));

    // Plain "zh" is another locale than zh_CN, with the Simplified texts.
    LocaleProvider other(*f.storage, [] { return enabledWith({"zh_CN"}); });
    runSync(other.setLocale("zh"));
    EXPECT_EQ(other.localeCode(), QStringLiteral("zh"));
    EXPECT_EQ(other.strings().smart(), QStringLiteral("智能"));
}

TEST(LocaleProvider, OutsideTheNineLanguagesKeepsTheCodeAndFallsBack)
{
    StorageFixture f;
    LocaleProvider provider(
        *f.storage, [] { return enabledWith({"fr_FR"}); },
        [] {
            return AppLocale{"fr", "FR"};
        });
    runSync(provider.init());
    EXPECT_EQ(provider.localeCode(), QStringLiteral("fr_FR"));
    EXPECT_FALSE(provider.strings().smart().isEmpty());  // no throw: Chinese, then English texts
}

TEST(LocaleProvider, ParsesCodesWithoutValidation)
{
    const std::pair<const char *, AppLocale> cases[] = {
        {"zh_Hant_TW", {"zh", "Hant"}}, {"ja", {"ja", ""}}, {"en_us", {"en", "us"}}, {"", {"", ""}}};
    for (const auto &[code, expected] : cases)
        EXPECT_EQ(LocaleProvider::parseLocaleCode(QString::fromUtf8(code)), expected) << code;
}
