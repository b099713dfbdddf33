/*
 * Pins the exact text that the log redaction helpers return for JSON values, header maps, form
 * bodies, cookies and URLs. Whole strings are compared, so a change in key order, separators or
 * the [REDACTED] marker fails here just as a leaked value does. The tests share no state, and each
 * builds its input inline.
 */
#include "net/LogRedaction.h"

#include <gtest/gtest.h>

using namespace tamsel;

TEST(LogRedaction, JsonDataHidesCredentialsAtEveryMapLevelButNotInLists)
{
    // Maps inside maps are searched, maps inside lists are not: user.token is hidden while
    // list[0].token still prints t2. Key case does not matter, as Password shows.
    const Json data = parseJson(
        std::string_view(R"({"Password":"p1","user":{"token":"t1","name":"amy"},"list":[{"token":"t2"}],"n":3,)"
                         R"("old_password":"a","new_password":"b","subscribe_url":"https://s.invalid/x"})"));
    EXPECT_EQ(redactForLog(data), QStringLiteral("{Password: [REDACTED], user: {token: [REDACTED], name: amy}, "
                                                 "list: [{token: t2}], n: 3, old_password: [REDACTED], "
                                                 "new_password: [REDACTED], subscribe_url: [REDACTED]}"));
}

TEST(LogRedaction, JsonValuesThatAreNoMap)
{
    struct Case {
        std::optional<Json> value;
        QString expected;
    };
    // A missing value and a JSON null both print as null.
    const Case cases[] = {
        {std::nullopt, "null"},
        {Json(nullptr), "null"},
        {Json("password=secret"), "password=secret"},  // a text is never searched
        {Json(42), "42"},
        {parseJson(std::string_view(R"([{"token":"t"}])")), "[{token: t}]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redactForLog(c.value), c.expected);
}

TEST(LogRedaction, HeadersHideAuthorizationCookieAndNamedOnes)
{
    const HeaderMap headers{{"Authorization", "Bearer abc"},
                            {"User-Agent", "tesmer/1.0.0"},
                            {"COOKIE", "uid=1"},
                            {"X-Campus-Token", "campus-secret"}};
    EXPECT_EQ(
        redactHeaders(headers),
        "{Authorization: [REDACTED], User-Agent: tesmer/1.0.0, COOKIE: [REDACTED], X-Campus-Token: campus-secret}");
    // The extra names add to the built-in ones and match without regard to case, so x-campus-token
    // hides X-Campus-Token while Authorization and COOKIE stay hidden.
    EXPECT_EQ(redactHeaders(headers, {"x-campus-token"}),
              "{Authorization: [REDACTED], User-Agent: tesmer/1.0.0, COOKIE: [REDACTED], X-Campus-Token: [REDACTED]}");
}

TEST(LogRedaction, FormDataAndMetronFieldsDifferOnlyInAuthData)
{
    const Json form = parseJson(std::string_view(
        R"({"email":"a@b.c","key":"k","auth_data":"ad","oldpwd":"1","pwd":"2","repwd":"3","code":"x"})"));
    EXPECT_EQ(redactFormData(form), "{email: a@b.c, key: [REDACTED], auth_data: [REDACTED], oldpwd: [REDACTED], "
                                    "pwd: [REDACTED], repwd: [REDACTED], code: x}");
    EXPECT_EQ(redactFormFields(form), "{email: a@b.c, key: [REDACTED], auth_data: ad, oldpwd: [REDACTED], "
                                      "pwd: [REDACTED], repwd: [REDACTED], code: x}");
    EXPECT_EQ(redactFormData(std::nullopt), "null");
    EXPECT_EQ(redactFormFields(std::nullopt), "null");
}

TEST(LogRedaction, CookiesAndUrls)
{
    // An empty cookie gives null instead of the marker, so a log still tells whether a cookie was
    // there.
    EXPECT_EQ(maskCookie(""), "null");
    EXPECT_EQ(maskCookie("uid=1; k=abc"), "[REDACTED]");
    EXPECT_EQ(redactUrl(QUrl::fromEncoded("https://p.invalid/api/v1/client/subscribe?token=abc&flag=clash")),
              "https://p.invalid/api/v1/client/subscribe?token=[REDACTED]&flag=clash");
    // With no token parameter the URL must come back unchanged, including the +, / and = in its
    // path and the unescaped brackets in its query.
    EXPECT_EQ(redactUrl(QUrl::fromEncoded("https://p.invalid/ez/QUJD+/=?pagination[page]=1")),
              "https://p.invalid/ez/QUJD+/=?pagination[page]=1");
}
