/*
 * Tests how sign-in data moves from the plain preference store into the secure store, and what
 * counts as signed in afterwards. Most cases fill one or both stores, run init() and then compare
 * the service's answers, the log and what is left in each store. The rule behind the migration
 * cases is that a plain value goes away only once a non-empty secure value is on disk. The panel
 * kind is asked again at each sign-in check, so a test can change it between two calls.
 */
#include "storage/TokenService.h"
#include "storage/StorageFixture.h"

#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;
using testutil::runSync;

namespace {

struct FixedPanelKind : PanelKindSource {
    bool metron = false;
    bool isSSPanelMetron() const override { return metron; }
};

// tokens comes last because it is built from the members before it. It is given the store that
// exists at that moment, which restart() destroys, so it must not be used after a restart.
struct TokenFixture : StorageFixture {
    MemoryPreferenceStore prefs;
    FixedPanelKind panel;
    TokenService tokens{*storage, prefs, panel};
};

}  // namespace

TEST(TokenService, MigratesLegacyPlainCredentials)
{
    struct Case {
        const char *name;
        // The optional keeps a missing entry apart from an empty one; the rows below treat the two
        // differently.
        std::optional<QString> plain;
        std::optional<QString> secure;
        QString expectedSecure;
        bool plainRemains;
        bool hasToken;
    };
    // An empty value never counts as a credential to move: an empty plain entry is left alone, and
    // an empty secure entry gives way to old-token just as a missing one would.
    const Case cases[] = {
        {"plain only", QStringLiteral("old-token"), std::nullopt, QStringLiteral("old-token"), false, true},
        {"secure wins", QStringLiteral("old-token"), QStringLiteral("new-token"), QStringLiteral("new-token"), false,
         true},
        {"empty plain stays", QString(), std::nullopt, QString(), true, false},
        {"empty secure is replaced", QStringLiteral("old-token"), QString(), QStringLiteral("old-token"), false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TokenFixture f;
        if (c.plain)
            f.prefs.setValue("auth_data", *c.plain);
        if (c.secure)
            runSync(f.storage->write("secure_auth_data", *c.secure));
        LogCapture log;
        runSync(f.tokens.init());
        // Reads through a restarted store, so the value must have reached the file. value_or makes
        // a missing entry equal to an empty one, as the "empty plain stays" row needs.
        EXPECT_EQ(runSync(f.restart().read("secure_auth_data")).value_or(QString()), c.expectedSecure);
        EXPECT_EQ(f.prefs.value("auth_data").has_value(), c.plainRemains);
        EXPECT_TRUE(log.contains(c.hasToken ? "[TokenService] init: hasToken=true, hasUserId=false"
                                            : "[TokenService] init: hasToken=false, hasUserId=false"));
    }
}

TEST(TokenService, CookieMigratesToo)
{
    TokenFixture f;
    f.prefs.setValue("sspanel_session_cookie", "uid=1; key=abc");
    LogCapture log;
    runSync(f.tokens.init());
    EXPECT_EQ(f.tokens.sspanelCookie(), QStringLiteral("uid=1; key=abc"));
    EXPECT_FALSE(f.prefs.value("sspanel_session_cookie").has_value());
    EXPECT_TRUE(log.contains("[TokenService] 🗑️ 已删除旧的明文 SSPanel cookie"));
}

TEST(TokenService, PlainCopyStaysWhenTheSecureCopyIsNotOnDisk)
{
    QTemporaryDir dir;
    testutil::writeFile(dir.filePath("support"), "in the way");  // no save can succeed
    FixedAppFolders folders(dir.path());
    MemoryCredentialStore platform;
    SecureStorage storage(folders, platform);
    MemoryPreferenceStore prefs;
    FixedPanelKind panel;
    prefs.setValue("auth_data", "old-token");
    prefs.setValue("sspanel_session_cookie", "cookie");
    TokenService tokens(storage, prefs, panel);
    LogCapture log;
    runSync(tokens.init());
    EXPECT_TRUE(log.contains("[TokenService] ❌ Token 迁移写入失败，保留旧数据: "));
    EXPECT_EQ(prefs.getString("auth_data"), QStringLiteral("old-token"));
    // The migration stops there: the cookie step does not run.
    EXPECT_FALSE(log.contains("SSPanel cookie"));
    EXPECT_EQ(prefs.getString("sspanel_session_cookie"), QStringLiteral("cookie"));
}

TEST(TokenService, SignedInFollowsTheConfiguredPanelFamily)
{
    TokenFixture f;
    runSync(f.storage->write("secure_auth_data", "v2-token"));
    runSync(f.tokens.init());
    EXPECT_TRUE(runSync(f.tokens.isLoggedIn()));
    f.panel.metron = true;
    EXPECT_FALSE(runSync(f.tokens.isLoggedIn()));  // auth data does not count for this family
    runSync(f.tokens.setSspanelCookie("uid=1"));
    EXPECT_TRUE(runSync(f.tokens.isLoggedIn()));
}

TEST(TokenService, EmptyStoredAuthDataIsSignedOutButHasToken)
{
    TokenFixture f;
    runSync(f.storage->write("secure_auth_data", ""));
    LogCapture log;
    runSync(f.tokens.init());
    // hasToken tells only that a value is present, while isLoggedIn() also wants it to be
    // non-empty.
    EXPECT_TRUE(log.contains("[TokenService] init: hasToken=true"));
    EXPECT_FALSE(runSync(f.tokens.isLoggedIn()));
}

TEST(TokenService, SettersAndSignOut)
{
    TokenFixture f;
    f.prefs.setValue("user_id", qlonglong(77));
    runSync(f.tokens.init());
    EXPECT_EQ(f.tokens.userId(), 77);
    // New auth data may belong to another user, so the id is dropped from memory; the plain entry
    // stays until clearCredentials().
    runSync(f.tokens.setAuthData("fresh"));
    EXPECT_EQ(f.tokens.userId(), std::nullopt);  // even though the plain store still has it
    EXPECT_TRUE(f.prefs.value("user_id").has_value());
    EXPECT_EQ(runSync(f.restart().read("secure_auth_data")), QStringLiteral("fresh"));

    // A new service is needed since restart() destroyed the store under f.tokens. init() is not
    // run on it, so clearCredentials() must also remove the "fresh" value that the earlier service
    // saved.
    TokenService tokens(*f.storage, f.prefs, f.panel);
    runSync(tokens.setSspanelCookie("c"));
    f.prefs.setValue("auth_data", "x");
    runSync(tokens.clearCredentials());
    EXPECT_EQ(tokens.authData(), std::nullopt);
    EXPECT_EQ(tokens.sspanelCookie(), std::nullopt);
    EXPECT_FALSE(runSync(tokens.isLoggedIn()));
    EXPECT_EQ(runSync(f.restart().read("secure_auth_data")), std::nullopt);
    EXPECT_EQ(runSync(f.storage->read("secure_sspanel_session_cookie")), std::nullopt);
    for (const char *key : {"user_id", "auth_data", "sspanel_session_cookie"})
        EXPECT_FALSE(f.prefs.value(key).has_value()) << key;
}

TEST(TokenService, NonIntegerUserIdFailsInitAfterTheCredentialsAreLoaded)
{
    TokenFixture f;
    runSync(f.storage->write("secure_auth_data", "tok"));
    runSync(f.storage->write("secure_sspanel_session_cookie", "cookie"));
    f.prefs.setValue("user_id", "not a number");
    // init() reads the user id after both credentials, so the exception leaves them loaded and the
    // user signed in.
    EXPECT_THROW(runSync(f.tokens.init()), PreferenceTypeError);
    EXPECT_EQ(f.tokens.authData(), QStringLiteral("tok"));
    EXPECT_EQ(f.tokens.sspanelCookie(), QStringLiteral("cookie"));
    EXPECT_TRUE(runSync(f.tokens.isLoggedIn()));
}
