// Which texts a locale gets, and the texts the key table fixes in its examples.

#include "l10n/LookupS.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace tamsel;

namespace {

bool isBuilt(const QString &code)
{
    return l10n::builtTexts(code) != nullptr;
}

}  // namespace

TEST(LookupS, PicksTheClassOfTheLocale)
{
    struct Case {
        const char *language;
        const char *country;
        const char *wanted;  // the texts' code once that language is built, else Chinese
    };
    const Case cases[] = {
        {"zh", "CN", "zh_CN"},
        {"zh", "TW", "zh_TW"},
        {"zh", "HK", "zh"},
        {"zh", "SG", "zh"},
        {"zh", "", "zh"},  // zh with the Hant script and no country: the script is not looked at
        {"zh", "tw", "zh_TW"},
        {"en", "GB", "en"},
        {"en", "US", "en"},
        {"en", "", "en"},
        {"ru", "RU", "ru"},
        {"fa", "IR", "fa"},
        {"ar", "SA", "ar"},
        {"ja", "JP", "ja"},
        {"ko", "KR", "ko"},
        {"vi", "VN", "vi"},
        // Outside the nine: Chinese texts instead of a failure.
        {"fr", "FR", "zh"},
        {"fr", "", "zh"},
        {"de", "", "zh"},
        {"he", "", "zh"},
        {"iw", "IL", "zh"},
        {"", "", "zh"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.language) + "_" + c.country);
        const QString wanted = QString::fromLatin1(c.wanted);
        const QString expected = isBuilt(wanted) ? wanted : QStringLiteral("zh");
        EXPECT_EQ(lookupS(QString::fromLatin1(c.language), QString::fromLatin1(c.country)).localeCode(), expected);
    }
}

TEST(LookupS, TakesAQLocale)
{
    struct Case {
        QLocale locale;
        const char *expected;
    };
    const Case cases[] = {
        {QLocale(QLocale::Chinese, QLocale::China), "zh_CN"},
        {QLocale(QLocale::Chinese, QLocale::Taiwan), "zh_TW"},
        {QLocale(QLocale::Chinese, QLocale::HongKong), "zh"},
        {QLocale(QLocale::Chinese, QLocale::Singapore), "zh"},
        // Traditional script, but the country decides.
        {QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::HongKong), "zh"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "en"},
        {QLocale(QStringLiteral("en_US")), "en"},
        {QLocale(QStringLiteral("fr_FR")), "zh"},
        {QLocale(QStringLiteral("iw")), "zh"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(lookupS(c.locale).localeCode(), QString::fromLatin1(c.expected));
    }
}

TEST(LookupS, ChineseVariantsAreTheirClasses)
{
    EXPECT_EQ(typeid(lookupS(u"zh", u"CN")), typeid(SZhCn));
    EXPECT_EQ(typeid(lookupS(u"zh", u"TW")), typeid(SZhTw));
    EXPECT_EQ(typeid(lookupS(u"zh", u"HK")), typeid(SZh));
    EXPECT_EQ(typeid(lookupS(u"en", u"GB")), typeid(SEn));
    EXPECT_NE(dynamic_cast<const SZh *>(&lookupS(u"zh", u"TW")), nullptr);
}

// The chain for a language without texts: its base, then Chinese, then English.
TEST(LookupS, FallBackChain)
{
    struct Case {
        const char *name;
        const char *language;
        const char *country;
        QStringList built;
        const char *expected;
    };
    const QStringList all = supportedLocaleCodes();
    const Case cases[] = {
        {"supported", "ja", "JP", all, "ja"},
        {"unsupported goes to Chinese", "fr", "FR", all, "zh"},
        {"a missing variant goes to its base", "zh", "TW", {"zh", "zh_CN", "en"}, "zh"},
        {"a missing translation goes to Chinese", "ja", "JP", {"zh", "zh_CN", "zh_TW", "en"}, "zh"},
        {"English when Chinese is missing", "fr", "", {"en"}, "en"},
        {"English for a Chinese variant without Chinese", "zh", "TW", {"en"}, "en"},
        {"the base of a country variant", "pt", "BR", {"pt", "zh", "en"}, "pt"},
        {"deprecated codes read canonically", "iw", "", {"he", "zh", "en"}, "he"},
        {"nothing built", "en", "", {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto built = [&](QStringView code) { return c.built.contains(code.toString()); };
        EXPECT_EQ(chooseTextsCode(QString::fromLatin1(c.language), QString::fromLatin1(c.country), built),
                  QString::fromLatin1(c.expected));
    }
}

TEST(LookupS, SupportedLocalesInOrder)
{
    EXPECT_EQ(supportedLocaleCodes(), QStringList({"ar", "en", "fa", "ja", "ko", "ru", "vi", "zh", "zh_CN", "zh_TW"}));
}

TEST(Texts, SimplifiedVariantEqualsChineseAndTraditionalOverridesWhereItDiffers)
{
    const S &zh = lookupS(u"zh");
    const S &cn = lookupS(u"zh", u"CN");
    const S &tw = lookupS(u"zh", u"TW");
    for (const auto &key : l10n::textKeys()) {
        QVariantList args;
        for (int i = 0; i < l10n::placeholderNames(key)->size(); ++i)
            args << i + 1;
        EXPECT_EQ(l10n::textByKey(cn, key, args), l10n::textByKey(zh, key, args)) << key.toStdString();
    }
    struct Case {
        QString traditional;
        QString simplified;
        const char *wantedTraditional;
        const char *wantedSimplified;
    };
    const Case cases[] = {
        {tw.smart(), zh.smart(), "智慧", "智能"},
        {tw.global(), zh.global(), "全域", "全局"},
        {tw.settings(), zh.settings(), "設定", "设置"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.traditional, QString::fromUtf8(c.wantedTraditional));
        EXPECT_EQ(c.simplified, QString::fromUtf8(c.wantedSimplified));
    }
    // A key whose Traditional text is the Simplified one keeps the Simplified text.
    EXPECT_EQ(tw.cancel(), zh.cancel());
    EXPECT_EQ(tw.welcomeToApp(), QStringLiteral("歡迎使用 Tamsel"));
}

TEST(Texts, ExamplesOfTheKeyTable)
{
    const S &en = lookupS(u"en");
    const S &zh = lookupS(u"zh");
    struct Case {
        QString actual;
        QString expected;
    };
    const Case cases[] = {
        {en.systemTimeOffsetMessage(en.behind(), 5),
         "Your computer time is about 5 minutes behind than the standard time."},
        {zh.systemTimeOffsetMessage(zh.behind(), 5), "检测到您的电脑时间比标准时间慢了约 5 分钟。"},
        {zh.systemTimeOffsetMessage(zh.ahead(), 12), "检测到您的电脑时间比标准时间快了约 12 分钟。"},
        {en.fileCountTag(3), "[File×3]"},
        {zh.fileCountTag(3), "[附件×3]"},
        {en.enabledRulesCount(2, 9), "2 / 9 rules"},
        {zh.enabledRulesCount(2, 9), "2 / 9 条"},
        {en.remoteSourceCount(2), " (2 remote sources)"},
        {zh.remoteSourceCount(2), "（2 个远程源）"},
        {en.priceFromSuffix(), " up"},
        {zh.priceFromSuffix(), " 起"},
        {zh.monthDay(3, 7), "3月7号"},
        {lookupS(u"zh", u"TW").monthDay(3, 7), "3月7日"},
        {en.planNowActive(QStringLiteral("Pro")), "Plan \"Pro\" is now active"},
        {zh.trafficLabel(QStringLiteral("1.5 GB")), "流量: 1.5 GB"},
        {en.timesCount(1.5), "1.5 times"},
        {zh.confirmButton(), "确认"},
        {zh.confirm(), "确定"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

// Rules every language follows, checked for each one that is built.
TEST(Texts, RulesOfEveryLanguage)
{
    struct MonthDay {
        const char *code;
        const char *text;
    };
    const MonthDay monthDays[] = {{"ko", "3/7"}, {"ru", "7.3"}, {"vi", "7/3"}, {"zh", "3月7号"}, {"zh_TW", "3月7日"}};
    for (const auto &m : monthDays)
        if (const S *s = l10n::builtTexts(QString::fromLatin1(m.code))) {
            EXPECT_EQ(s->monthDay(3, 7), QString::fromUtf8(m.text)) << m.code;
        }

    for (const auto &code : l10n::builtCodes()) {
        SCOPED_TRACE(code.toStdString());
        const S &s = *l10n::builtTexts(code);
        const bool chinese = code.startsWith(u"zh");
        EXPECT_TRUE(s.priceFromSuffix().startsWith(u' '));
        EXPECT_TRUE(s.remoteSourceCount(2).startsWith(chinese ? u'（' : u' '));
        EXPECT_TRUE(s.remoteSourceCount(2).contains(u'2'));
        EXPECT_TRUE(s.welcomeToApp().contains(QStringLiteral("Tamsel")));
        const QString paragraphs[] = {s.dialUpInterfaceDetectedMessage(QStringLiteral("PPP")), s.deleteAccountWarning(),
                                      s.nodeLoadingFailedUseProxyPrompt(), s.clearCacheRestartNotice()};
        for (const auto &text : paragraphs) {
            EXPECT_TRUE(text.contains(QStringLiteral("\n\n"))) << text.toStdString();
            EXPECT_FALSE(QString(text).remove(QStringLiteral("\n\n")).contains(u'\n')) << text.toStdString();
        }
    }
}
