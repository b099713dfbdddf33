/*
 * Checks how the controller secret is made, kept and sent. The generator is sampled many times for
 * length, alphabet and repeats, then one ControllerSecret is taken from empty through ensure(),
 * generate() and set(), and finally the request headers built from it are compared.
 */
#include "core/ControllerSecret.h"

#include "support/TestUtil.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

// 26 small letters, 26 capitals and 10 digits make 62 characters.
const QString kAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

}  // namespace

TEST(ControllerSecret, SixteenAlphanumericsFreshEachTime)
{
    QSet<QString> secrets;
    QSet<QChar> seen;
    constexpr int kRuns = 1000;
    for (int i = 0; i < kRuns; ++i) {
        const QString secret = generateControllerSecretText();
        ASSERT_EQ(secret.size(), 16) << secret.toStdString();
        for (const QChar c : secret) {
            ASSERT_TRUE(kAlphabet.contains(c)) << secret.toStdString();
            seen.insert(c);
        }
        secrets.insert(secret);
    }
    // A repeat would make the set smaller than the number of runs. With 62 to the power of 16
    // possible texts, a repeat by chance is not a practical concern.
    EXPECT_EQ(secrets.size(), kRuns);
    // 16000 draws leave no character of the 62 out unless the mapping skips some.
    EXPECT_EQ(seen.size(), kAlphabet.size());
}

TEST(ControllerSecret, MadeOnceByEnsureReplacedByGenerate)
{
    ControllerSecret secret;
    EXPECT_TRUE(secret.value().isEmpty());

    const QString first = secret.ensure();
    EXPECT_EQ(first.size(), 16);
    EXPECT_EQ(secret.value(), first);
    // A second ensure() must not replace the value, or holders of the first one would no longer
    // match.
    EXPECT_EQ(secret.ensure(), first);

    const QString second = secret.generate();
    EXPECT_NE(second, first);
    EXPECT_EQ(secret.value(), second);

    // A null string brings back the empty state. After that, ensure() keeps a text that was set
    // from outside just as it keeps one it made.
    secret.set(QString());
    EXPECT_TRUE(secret.isEmpty());
    secret.set(QStringLiteral("given"));
    EXPECT_EQ(secret.ensure(), QStringLiteral("given"));
}

TEST(ControllerSecret, Headers)
{
    struct Case {
        const char *name;
        QString secret;
        QString authorization;
    };
    // With no secret the Authorization header is still present and ends after the blank.
    const Case cases[] = {
        {"before any configuration", QString(), QStringLiteral("Bearer ")},
        {"with a secret", QStringLiteral("Ab0pAc0nJb0eUz2t"), QStringLiteral("Bearer Ab0pAc0nJb0eUz2t")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerSecret secret;
        secret.set(c.secret);
        const HeaderMap expected{{QStringLiteral("Authorization"), c.authorization},
                                 {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
        EXPECT_EQ(secret.headers(), expected);
    }
}
