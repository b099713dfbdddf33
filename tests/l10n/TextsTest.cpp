// The QML face of the texts: lookup by key, language switches, bindings that follow them.

#include "l10n/Texts.h"

#include "support/QmlTestUtil.h"
#include "support/TestUtil.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;

TEST(TextsObject, LooksUpByKeyAndFormats)
{
    Texts texts(QStringLiteral("en"));
    EXPECT_EQ(texts.t(QStringLiteral("smart")), QStringLiteral("Smart"));
    EXPECT_EQ(texts.f(QStringLiteral("fileCountTag"), {3}), QStringLiteral("[File×3]"));
    EXPECT_EQ(texts.f(QStringLiteral("systemTimeOffsetMessage"), {texts.t(QStringLiteral("ahead")), 2.0}),
              QStringLiteral("Your computer time is about 2 minutes ahead than the standard time."));
    EXPECT_EQ(texts.f(QStringLiteral("enabledRulesCount"), {QStringLiteral("4"), 7}), QStringLiteral("4 / 7 rules"));
}

// A misspelt key or a wrong number of values shows the key and warns, so a view test fails.
TEST(TextsObject, MistakesShowTheKeyAndWarn)
{
    struct Case {
        const char *key;
        QVariantList args;
        const char *warning;
    };
    const Case cases[] = {
        {"noSuchKey", {}, "unknown text key \"noSuchKey\""},
        {"fileCountTag", {}, "\"fileCountTag\" takes 1 value(s), given 0"},
        {"smart", {1}, "\"smart\" takes 0 value(s), given 1"},
    };
    Texts texts(QStringLiteral("zh"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        auto engine = makeAppEngine();
        QmlWarningCollector warnings(*engine);
        EXPECT_EQ(texts.f(QString::fromLatin1(c.key), c.args), QString::fromLatin1(c.key));
        ASSERT_EQ(warnings.messages().size(), 1);
        EXPECT_TRUE(warnings.messages().first().contains(QString::fromLatin1(c.warning)))
            << warnings.messages().first().toStdString();
    }
}

TEST(TextsObject, SwitchingNotifiesOnceAndKeepsTheChosenCode)
{
    Texts texts(QStringLiteral("zh"), QStringLiteral("CN"));
    QSignalSpy changed(&texts, &Texts::languageChanged);
    EXPECT_EQ(texts.language(), QStringLiteral("zh_CN"));

    texts.setLanguage(QStringLiteral("zh"), QStringLiteral("CN"));
    EXPECT_EQ(changed.count(), 0);

    texts.setLanguage(QStringLiteral("zh"), QStringLiteral("TW"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(texts.revision(), 1);
    EXPECT_EQ(texts.t(QStringLiteral("settings")), QStringLiteral("設定"));

    // A language outside the nine keeps its code; only the texts fall back.
    texts.setLanguage(QStringLiteral("fr"), QStringLiteral("FR"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(texts.language(), QStringLiteral("fr_FR"));
    EXPECT_EQ(texts.strings().localeCode(), QStringLiteral("zh"));
    EXPECT_EQ(texts.t(QStringLiteral("settings")), QStringLiteral("设置"));
}

TEST(TextsQml, BindingsFollowTheLanguage)
{
    auto engine = makeAppEngine();
    Texts texts(QStringLiteral("zh"), QStringLiteral("CN"));
    Texts::provide(*engine, texts);
    QmlWarningCollector warnings(*engine);
    auto loaded = loadQmlText(*engine, R"(
import QtQuick
import Tesmer.App
Text {
    text: Texts.revision, Texts.t("smart")
    property string tag: Texts.revision, Texts.f("fileCountTag", [3])
    property string language: Texts.language
}
)");
    ASSERT_TRUE(loaded.errors.isEmpty()) << loaded.errors.join('\n').toStdString();
    QObject *root = loaded.root.get();
    ASSERT_NE(root, nullptr);

    struct Step {
        const char *language;
        const char *country;
        const char *text;
        const char *tag;
    };
    const Step steps[] = {
        {"zh", "CN", "智能", "[附件×3]"},
        {"en", "", "Smart", "[File×3]"},
        {"zh", "TW", "智慧", "[附件×3]"},
        {"fr", "FR", "智能", "[附件×3]"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.language);
        texts.setLanguage(QString::fromLatin1(s.language), QString::fromLatin1(s.country));
        EXPECT_EQ(root->property("text").toString(), QString::fromUtf8(s.text));
        EXPECT_EQ(root->property("tag").toString(), QString::fromUtf8(s.tag));
        EXPECT_EQ(root->property("language").toString(), texts.language());
    }
    processEvents(20ms);
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
}

// Without an instance handed in, QML still gets texts: Simplified Chinese.
TEST(TextsQml, DefaultsToChineseWithoutAProvidedInstance)
{
    auto engine = makeAppEngine();
    QmlWarningCollector warnings(*engine);
    auto loaded = loadQmlText(*engine, "import QtQuick\nimport Tesmer.App\nText { text: Texts.t(\"global\") }");
    ASSERT_TRUE(loaded.errors.isEmpty()) << loaded.errors.join('\n').toStdString();
    EXPECT_EQ(loaded.root->property("text").toString(), QStringLiteral("全局"));
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
}

TEST(TextsObject, FormatsDatesByTheCurrentLocale)
{
    Texts texts(QStringLiteral("en"), QStringLiteral("US"));
    const QDateTime day(QDate(2026, 3, 7), QTime(9, 0));
    EXPECT_EQ(texts.formatDate(day), QStringLiteral("3/7/26"));
    texts.setLanguage(QStringLiteral("ru"), QStringLiteral("RU"));
    EXPECT_EQ(texts.formatDate(day), QStringLiteral("07.03.2026"));
    texts.setLanguage(QStringLiteral("zh"), QStringLiteral("CN"));
    EXPECT_TRUE(texts.formatDate(day, true).contains(QStringLiteral("3月7日")))
        << texts.formatDate(day, true).toStdString();
}
