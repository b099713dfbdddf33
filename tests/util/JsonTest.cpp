/*
 * Pins down how the JSON helpers behave: text is parsed into an ordered value, typed accessors
 * read its members, and dumpCompact or textForm turns it back into text. An accessor reports a
 * wrong kind through an empty result, while for text like a lone brace parseJson throws JsonError
 * and tryParseJson returns an empty optional.
 */
#include "util/Json.h"

#include <gtest/gtest.h>

using namespace tamsel;

TEST(Json, KeepsMemberOrderAndTellsIntegersFromReals)
{
    Json v = parseJson(std::string_view(R"({"z":1,"a":1.0,"m":1e2,"big":18446744073709551615,"neg":-3})"));
    // A real keeps a fraction when written, so 1e2 comes back as 100.0 and stays distinct from the
    // integer 100.
    EXPECT_EQ(dumpCompact(v), R"({"z":1,"a":1.0,"m":100.0,"big":18446744073709551615,"neg":-3})");
    EXPECT_TRUE(isInteger(v["z"]));
    EXPECT_TRUE(isReal(v["a"]));
    EXPECT_TRUE(isReal(v["m"]));
    EXPECT_EQ(asInteger(v["neg"]), -3);
    EXPECT_EQ(asInteger(v["a"]), std::nullopt);
    EXPECT_EQ(asInteger(v["big"]), std::nullopt);  // does not fit 64-bit signed
    EXPECT_EQ(asNumber(v["z"]), 1.0);
}

TEST(Json, MemberTreatsMissingAndNullAlike)
{
    Json v = parseJson(std::string_view(R"({"a":null,"b":"x"})"));
    EXPECT_EQ(member(v, "a"), nullptr);
    EXPECT_EQ(member(v, "missing"), nullptr);
    // ASSERT ends the test here on failure, because the next line dereferences the pointer.
    ASSERT_NE(member(v, "b"), nullptr);
    EXPECT_EQ(asText(*member(v, "b")), QStringLiteral("x"));
    EXPECT_EQ(member(Json::array(), "b"), nullptr);
}

TEST(Json, BadTextThrowsJsonError)
{
    for (const char *bad : {"", "{", "[1,]", "{'a':1}", "nul"})
        EXPECT_THROW(parseJson(std::string_view(bad)), JsonError) << bad;
    EXPECT_FALSE(tryParseJson("{").has_value());
}

TEST(Json, NestingDeeperThanTheLimitIsRefused)
{
    auto nested = [](int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); };
    // The limit itself still parses: nested(2) gives [[]], so the argument equals the depth.
    EXPECT_NO_THROW(parseJson(nested(kMaxJsonDepth)));
    EXPECT_THROW(parseJson(nested(kMaxJsonDepth + 1)), JsonError);
    // Deep enough to overflow the stack if it were ever built.
    EXPECT_FALSE(tryParseJson(nested(200000)));
}

TEST(Json, TextForm)
{
    const std::pair<const char *, const char *> cases[] = {
        {"true", "true"},
        {"null", "null"},
        {"42", "42"},
        {"2.5", "2.5"},
        {"3.0", "3.0"},
        {"1e21", "1e+21"},
        {"0.0000001", "1e-7"},
        {"\"text\"", "text"},
        {"[1,\"a\",[2]]", "[1, a, [2]]"},
        {"{\"k\":1,\"b\":{\"c\":false}}", "{k: 1, b: {c: false}}"},
    };
    // Texts and keys lose their quotes, nested ones included, so the result is for display and not
    // for parsing again.
    for (const auto &[json, text] : cases)
        EXPECT_EQ(textForm(parseJson(std::string_view(json))), QString::fromUtf8(text)) << json;
}

TEST(Json, CompactDumpKeepsUnicodeRaw)
{
    Json v = Json::object();
    v["名称"] = "🚀 节点";
    EXPECT_EQ(dumpCompactText(v), QStringLiteral(R"({"名称":"🚀 节点"})"));
}
