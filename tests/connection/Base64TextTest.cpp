/*
 * Checks the Base64 decoder in three layers: raw bytes, text that must also be valid UTF-8, and a
 * lenient form that falls back to its input. The strict layers throw Base64Error, and the lenient
 * one turns that failure into a log line and returns the original text.
 */
#include "connection/Base64Text.h"
#include "util/Log.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

using namespace tamsel;

TEST(Base64Text, DecodesBothAlphabetsWithOrWithoutPadding)
{
    const std::pair<const char *, QByteArray> cases[] = {
        {"aGk/Pz8+", "hi?\?\?>"},
        {"aGk_Pz8-", "hi?\?\?>"},  // URL-safe
        {"YQ==", "a"},
        {"YQ=", "a"},
        {"YQ", "a"},
        {"YWI=", "ab"},
        {"YWI", "ab"},
        {"YWJj", "abc"},
        {"YW\r\nJj\n", "abc"},  // line breaks of wrapped Base64
        {"", ""},
    };
    for (const auto &[text, bytes] : cases)
        EXPECT_EQ(decodeBase64(QString::fromLatin1(text)), bytes) << text;
}

TEST(Base64Text, RefusesForeignCharactersAndBadLengthsWithTheirPosition)
{
    // Positions count characters from 1, not bytes, so é is at 3. In "YWJjZ" the lone fifth
    // character carries six bits, too few for a byte. Spaces and tabs are refused, although line
    // breaks are skipped.
    const std::pair<const char *, const char *> cases[] = {
        {"YQ===", "Invalid padding character (at character 5)"},
        {"=YQ", "Invalid padding character (at character 1)"},
        {"YWJj=", "Invalid padding character (at character 5)"},
        {"YQ==YQ", "Invalid character after padding (at character 5)"},
        {"YWJjZ", "Invalid length (at character 5)"},
        {"YW Jj", "Invalid character (at character 3)"},
        {"YW\tJj", "Invalid character (at character 3)"},
        {"YW*j", "Invalid character (at character 3)"},
        {"YWé=", "Invalid character (at character 3)"},
    };
    for (const auto &[text, message] : cases) {
        try {
            decodeBase64(QString::fromUtf8(text));
            // Reached only if nothing was thrown. It records the failure and lets the remaining
            // rows run.
            ADD_FAILURE() << "accepted " << text;
        } catch (const Base64Error &e) {
            EXPECT_EQ(std::string(e.what()), std::string("FormatException: ") + message) << text;
        }
    }
}

TEST(Base64Text, TextMustBeUtf8)
{
    EXPECT_EQ(decodeBase64Text(u"5L2g5aW9IPCfh63wn4ew"), QStringLiteral("你好 🇭🇰"));
    EXPECT_THROW(decodeBase64Text(u"/w"), Base64Error);  // 0xFF
    EXPECT_THROW(decodeBase64Text(u"wg"), Base64Error);  // a cut sequence
}

TEST(Base64Text, DecodeIfBase64TriesOnlyTextsThatCannotBeYamlOrLinks)
{
    const QString links = QStringLiteral("vless://id@h.example:443#香港\nss://YWVzOnA@h.example:1");
    const QString encoded = QString::fromLatin1(links.toUtf8().toBase64());
    const struct {
        QString text;
        QString expected;
        const char *log;  // nullptr: no log line
    } cases[] = {
        {encoded, links, "[SubscriptionService] ✅ Base64 解码成功"},
        {QStringLiteral("  ") + encoded.left(40) + QStringLiteral("\r\n") + encoded.mid(40) + QStringLiteral("\n"),
         links, "[SubscriptionService] ✅ Base64 解码成功"},
        {QStringLiteral("proxies:\n  - {name: a}"), QStringLiteral("proxies:\n  - {name: a}"), nullptr},
        {QStringLiteral("bWl4ZWQ: YQ"), QStringLiteral("bWl4ZWQ: YQ"), nullptr},
        {links, links,
         "[SubscriptionService] Base64 解码失败: FormatException: Invalid character (at character 6)，使用原始内容"},
        {QStringLiteral("/w=="), QStringLiteral("/w=="),
         "[SubscriptionService] Base64 解码失败: FormatException: Invalid UTF-8 data，使用原始内容"},
    };
    for (const auto &c : cases) {
        LogCapture log;
        EXPECT_EQ(decodeIfBase64(c.text), c.expected) << c.text.toStdString();
        EXPECT_EQ(log.lines(), c.log ? QStringList{QString::fromUtf8(c.log)} : QStringList{}) << c.text.toStdString();
        // Cleared so that the last check sees only what the quiet variant logs, which must be
        // nothing for the same result.
        log.clear();
        EXPECT_EQ(decodeIfBase64Quietly(c.text), c.expected) << c.text.toStdString();
        EXPECT_TRUE(log.lines().isEmpty());
    }
}
