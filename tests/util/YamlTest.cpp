/*
 * Tests the YAML reader and writer separately and then against each other, with Json as the common
 * value between them. Reader tests compare a compact JSON dump, because it shows whether a scalar
 * became a number, a boolean, null or a text. Writer tests pin the exact output and in many cases
 * read it back, since the two sides must agree on which plain scalars are texts. The writer quotes
 * more than this reader needs, so a successful round trip alone does not prove the quoting rules.
 */
#include "util/YamlReader.h"
#include "util/YamlWriter.h"

#include <gtest/gtest.h>

#include <string>

using namespace tamsel;

namespace {

// Reads the scalar as the value of a one-key mapping and returns it as JSON, so the integer 1 and
// the text "1" give different strings. Block scalars work too, as their content lines are indented
// deeper than the key.
std::string valueOf(const std::string &scalar)
{
    return dumpCompact(YamlReader::read("v: " + scalar)["v"]);
}

}  // namespace

TEST(YamlReader, TypesPlainScalarsOnlyInTheirPlainDecimalForms)
{
    // The integer rows sit on the edges of signed 64 bits: 9223372036854775807 is a number, while
    // one more stays a text instead of being rounded to a real. Booleans are accepted in lower,
    // title and upper case only, so tRUE is a text, and Null is one although null is not.
    const std::pair<const char *, const char *> cases[] = {
        {"1", "1"},
        {"0", "0"},
        {"-42", "-42"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"1.5", "1.5"},
        {"-0.25", "-0.25"},
        {"true", "true"},
        {"True", "true"},
        {"TRUE", "true"},
        {"false", "false"},
        {"False", "false"},
        {"FALSE", "false"},
        {"~", "null"},
        {"null", "null"},
        {"", "null"},
        // Everything else stays the text as written: never octal, hex or exponent.
        {"0123", "\"0123\""},
        {"080", "\"080\""},
        {"0x1F", "\"0x1F\""},
        {"0o17", "\"0o17\""},
        {"1e3", "\"1e3\""},
        {"1_000", "\"1_000\""},
        {"+1", "\"+1\""},
        {"1.", "\"1.\""},
        {".5", "\".5\""},
        {"01.5", "\"01.5\""},
        {"9223372036854775808", "\"9223372036854775808\""},
        {"yes", "\"yes\""},
        {"no", "\"no\""},
        {"on", "\"on\""},
        {"off", "\"off\""},
        {"tRUE", "\"tRUE\""},
        {"Null", "\"Null\""},
        {".inf", "\".inf\""},
        {"1:30", "\"1:30\""},
        {"香港 01", "\"香港 01\""},
    };
    for (const auto &[scalar, json] : cases)
        EXPECT_EQ(valueOf(scalar), json) << scalar;
}

TEST(YamlReader, QuotedAndBlockScalarsStayTexts)
{
    // Quotes, a block style or a tag each switch off typing, so !!str 42 and ! 42 are texts
    // without any quotes. The literal block keeps its final line break, giving 443\n, while the
    // minus in >- strips it.
    const std::pair<const char *, const char *> cases[] = {
        {"\"1\"", "\"1\""},         {"'0123'", "\"0123\""},
        {"\"true\"", "\"true\""},   {"'~'", "\"~\""},
        {"\"null\"", "\"null\""},   {"''", "\"\""},
        {"\"1.5\"", "\"1.5\""},     {"!!str 42", "\"42\""},
        {"! 42", "\"42\""},         {"|\n  443\n", "\"443\\n\""},
        {">-\n  yes\n", "\"yes\""}, {"\"a\\tb\\u00e9\"", "\"a\\tbé\""},
    };
    for (const auto &[scalar, json] : cases)
        EXPECT_EQ(valueOf(scalar), json) << scalar;
}

TEST(YamlReader, KeepsKeyOrderNestingAndUnicode)
{
    const Json doc = YamlReader::read(std::string_view("z: 1\n"
                                                       "a: [x, 2, {k: v}]\n"
                                                       "m:\n"
                                                       "  - name: \"🇭🇰 香港 ✈\"\n"
                                                       "    ws-opts: {path: /ray, headers: {Host: h}}\n"
                                                       "  - 0123\n"
                                                       "empty: {}\n"
                                                       "none: []\n"
                                                       "1: key as written\n"
                                                       "a: replaced\n"));
    // The repeated key a takes the last value but keeps its first position, between z and m. The
    // key 1 becomes the text "1", since object keys are texts in JSON.
    EXPECT_EQ(dumpCompact(doc), R"({"z":1,"a":"replaced","m":[{"name":"🇭🇰 香港 ✈","ws-opts":{"path":"/ray",)"
                                R"("headers":{"Host":"h"}}},"0123"],"empty":{},"none":[],"1":"key as written"})");
}

TEST(YamlReader, CopiesAnchoredValuesAtTheirAliases)
{
    const Json doc = YamlReader::read(std::string_view("base: &b {type: ss, udp: true}\n"
                                                       "list: [&n 7, *n, *b]\n"));
    // Each alias becomes a full copy of its anchored value, scalar or mapping, and an alias may
    // refer to an anchor earlier in the same list.
    EXPECT_EQ(dumpCompact(doc), R"({"base":{"type":"ss","udp":true},"list":[7,7,{"type":"ss","udp":true}]})");
}

TEST(YamlReader, EmptyTextIsNullAndOnlyTheFirstDocumentCounts)
{
    EXPECT_TRUE(YamlReader::read(std::string_view("")).is_null());
    EXPECT_TRUE(YamlReader::read(std::string_view("# only a comment\n")).is_null());
    // Input after the --- separator is ignored and raises no error.
    EXPECT_EQ(dumpCompact(YamlReader::read(std::string_view("a: 1\n---\nb: 2\n"))), R"({"a":1})");
}

TEST(YamlReader, RejectsBadDocumentsWithThePlaceButNotTheText)
{
    std::string laughs = "a0: &a0 [hunter2, hunter2, hunter2, hunter2, hunter2, hunter2, hunter2, hunter2]\n";
    // Appended piece by piece: GCC 12 at -O3 misreads "literal" + std::string&& as an overlapping copy.
    for (int i = 1; i < 10; ++i) {
        const std::string name = std::to_string(i);
        const std::string prev = std::string("*a").append(std::to_string(i - 1));
        laughs.append("a").append(name).append(": &a").append(name).append(" [");
        for (int k = 0; k < 8; ++k)
            laughs.append(k == 0 ? "" : ", ").append(prev);
        laughs.append("]\n");
    }
    const struct {
        std::string text;
        int line;
        int column;
    } cases[] = {
        {"proxies:\n  - {name: a, password: hunter2\n", 3, 1},                // unclosed flow mapping
        {"password: hunter2: more\n", 1, 18},                                 // mapping value inside a plain scalar
        {"a:\n  password: \"hunter2\n", 3, 1},                                // unterminated quote
        {"a:\n\tpassword: hunter2\n", 2, 1},                                  // tab indentation
        {"password: *hunter2\n", 1, 11},                                      // undefined alias
        {std::string(600, '[') + "hunter2" + std::string(600, ']'), 1, 513},  // nesting
        {laughs, 7, 0},                                                       // billions of aliased values
    };
    for (const auto &c : cases) {
        try {
            YamlReader::read(c.text);
            // Records the failure without leaving the loop, so the remaining cases still run; the
            // cut at 60 bytes keeps long generated inputs out of the log.
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 60);
        } catch (const YamlError &e) {
            const std::string what = e.what();
            // hunter2 stands in every input as a marker for a private value, so finding it in the
            // message would mean that the error quotes the document.
            EXPECT_EQ(what.find("hunter2"), std::string::npos) << what;
            EXPECT_EQ(e.line(), c.line) << what;
            if (c.column > 0) {
                EXPECT_EQ(e.column(), c.column) << what;
            }
            // The message must name the same place as the accessors, also for the case whose
            // column has no fixed expectation.
            EXPECT_NE(what.find("line " + std::to_string(e.line()) + ", column " + std::to_string(e.column())),
                      std::string::npos)
                << what;
        }
    }
}

TEST(YamlWriter, WritesBlockStyleTwoBlanksPerLevel)
{
    const Json doc = parseJson(std::string_view(
        R"({"mixed-port":7890,"proxies":[{"name":"香港 🇭🇰","port":443,"udp":true,"ws-opts":{"path":"/ray","headers":{"Host":"h"}}},)"
        R"({"name":"b","alpn":["h2","http/1.1"]}],"empty":{},"none":[],"nested":[[1,2],[],{}],"ratio":1.5,"nothing":null})"));
    // A mapping inside a list starts on the line of its dash and lines up its other keys two
    // blanks further in; a nested list does the same, giving "- - 1". Empty containers are written
    // inline as {} and [], because block style has no way to show them.
    EXPECT_EQ(YamlWriter::write(doc), "mixed-port: 7890\n"
                                      "proxies:\n"
                                      "  - name: 香港 🇭🇰\n"
                                      "    port: 443\n"
                                      "    udp: true\n"
                                      "    ws-opts:\n"
                                      "      path: /ray\n"
                                      "      headers:\n"
                                      "        Host: h\n"
                                      "  - name: b\n"
                                      "    alpn:\n"
                                      "      - h2\n"
                                      "      - http/1.1\n"
                                      "empty: {}\n"
                                      "none: []\n"
                                      "nested:\n"
                                      "  - - 1\n"
                                      "    - 2\n"
                                      "  - []\n"
                                      "  - {}\n"
                                      "ratio: 1.5\n"
                                      "nothing: null\n");
    EXPECT_EQ(YamlWriter::write(Json::object()), "{}\n");
    // A text at the root follows the same quoting rule as a member value.
    EXPECT_EQ(YamlWriter::write(Json("on")), "\"on\"\n");
}

TEST(YamlWriter, QuotesTextsThatWouldReadBackAsSomethingElse)
{
    // Many of these, such as yes, 0x1F, 1e3 and 1:30, are plain texts to YamlReader, but YAML 1.1
    // readers take them for booleans or numbers. The others would break the syntax: a leading
    // indicator, outer blanks, ": " or " #" inside, a final colon, or control characters.
    const char *quoted[] = {
        "",      "yes",    "No",    "ON",   "off",         "y",        "N",       "true",     "False", "null",
        "NULL",  "~",      "123",   "-1",   "+1",          "0123",     "0x1F",    "0o17",     "0b101", "1e3",
        "1E+3",  "1.5",    ".5",    "1.",   "1_000",       "1:30",     ".inf",    "-.Inf",    ".NaN",  "1.2.3",
        " lead", "trail ", "-dash", "?q",   ":c",          ",c",       "[x",      "]x",       "{x",    "}x",
        "#c",    "&a",     "*a",    "!t",   "|x",          ">x",       "'q",      "\"q",      "%x",    "@x",
        "`x",    "a: b",   "a #b",  "end:", "line\nbreak", "cr\rhere", "tab\tin", "bell\x07", "<<",
    };
    for (const char *text : quoted) {
        Json doc = Json::object();
        doc["v"] = text;
        const std::string yaml = YamlWriter::write(doc);
        // Checks the opening quote itself, as the round trip below would also succeed for an
        // unquoted yes.
        EXPECT_EQ(yaml.substr(0, 4), "v: \"") << text;
        EXPECT_EQ(YamlReader::read(yaml), doc) << yaml;
    }
    // Counterparts of the quoted list: a colon or hash is harmless without a blank beside it, so
    // a:b and a#b stay plain where a: b and a #b do not. A comma matters only at the start, and 0x
    // has no digits to make it a number.
    const char *plain[] = {
        "hello", "香港 🇭🇰 ✈", "a:b",   "a#b",         "http://x.example/p?q=1&r=2",
        "yess",  "onion",     "v1.0",  "aes-256-gcm", "/ray",
        "0x",    "true-ish",  "a - b", "a, b",        "with 'quotes'",
    };
    for (const char *text : plain) {
        Json doc = Json::object();
        doc["v"] = text;
        const std::string yaml = YamlWriter::write(doc);
        EXPECT_EQ(yaml, std::string("v: ") + text + "\n");
        EXPECT_EQ(YamlReader::read(yaml), doc) << yaml;
    }
}

TEST(YamlWriter, NumberNotationsAreQuotedAndTheirNearMissesAreNot)
{
    // The true rows are number notations of YAML 1.1 with signs, underscores, exponents or base 60
    // parts. The false rows begin like a number or keyword but fail to match to the end, so a test
    // of the prefix alone would quote 1e5x or offs needlessly.
    const struct {
        const char *text;
        bool quoted;
    } cases[] = {
        {"1e-5", true},
        {"1E-3", true},
        {"+.5", true},
        {"-1_0", true},
        {"0b1_0", true},
        {"1:2:3.5", true},
        {"0xFa_0", true},
        {"-.inf", true},
        {"00000000-4c2e", false},
        {"1-2", false},
        {"1.5x", false},
        {"1e5x", false},
        {"1香港", false},
        {"127.0.0.1:9090", false},
        {"tr", false},
        {"offs", false},
        {"nul", false},
    };
    for (const auto &c : cases) {
        Json doc = Json::object();
        doc["v"] = c.text;
        const std::string yaml = YamlWriter::write(doc);
        EXPECT_EQ(yaml, c.quoted ? "v: \"" + std::string(c.text) + "\"\n" : "v: " + std::string(c.text) + "\n");
        EXPECT_EQ(YamlReader::read(yaml), doc) << yaml;
    }
}

TEST(YamlWriter, EscapesInsideQuotesAndQuotesKeysAlike)
{
    Json doc = Json::object();
    doc["yes"] = "a\"b\\c\n\x01\xc2\x85\xe2\x80\xa8 ✈";
    doc[""] = 1;
    // A text made of digits needs its quotes, or it would read back as the integer 8080; the key
    // beside it stays plain.
    doc["普通"] = "8080";
    EXPECT_EQ(YamlWriter::write(doc), "\"yes\": \"a\\\"b\\\\c\\n\\x01\\x85\\u2028 ✈\"\n"
                                      "\"\": 1\n"
                                      "普通: \"8080\"\n");
    EXPECT_EQ(YamlReader::read(YamlWriter::write(doc)), doc);
}

TEST(YamlWriter, RoundTripKeepsKindsOrderAndNumberLikeTexts)
{
    const Json doc = parseJson(std::string_view(
        R"({"z":{"port":"443","uuid":"0123","password":"yes","host":"on","n":-7,"r":0.5,"b":false,"x":null},)"
        R"("a":["1e3","0x1F","",[],{},"🇯🇵 東京"],"k":{"deep":{"deeper":["~","null"]}}})"));
    // Number-like texts sit beside real numbers here, such as port "443" and n -7, so losing a
    // quote would change a kind and break the equality.
    EXPECT_EQ(YamlReader::read(YamlWriter::write(doc)), doc);
}

// Exponent notation would read back as a text: every real is written as a decimal fraction.
TEST(YamlWriter, WritesRealsOfAnyMagnitudeAsDecimalFractions)
{
    // Rows with nullptr have hundreds of digits, so they are checked by reading back only. They
    // include the smallest positive and the largest finite double. The written 1e21 ends in .0
    // because without the fraction it would not read back as a real.
    const struct {
        double value;
        const char *written;
    } cases[] = {
        {1e21, "v: 1000000000000000000000.0\n"},
        {-1.5e-7, "v: -0.00000015\n"},
        {2.0, "v: 2.0\n"},
        {-6.21007296145109e+232, nullptr},
        {5e-324, nullptr},
        {1.7976931348623157e308, nullptr},
    };
    for (const auto &c : cases) {
        Json doc = Json::object();
        doc["v"] = c.value;
        const std::string written = YamlWriter::write(doc);
        if (c.written) {
            EXPECT_EQ(written, c.written);
        }
        const Json back = YamlReader::read(written);
        // Stops before get<double>() if the value came back as another kind, such as a text.
        ASSERT_TRUE(back["v"].is_number_float()) << written;
        // Exact equality is intended: the fraction must carry enough digits to restore the very
        // same double.
        EXPECT_EQ(back["v"].get<double>(), c.value) << written;
    }
}

// A reader drops a byte order mark at the start of a line and refuses U+FFFE and U+FFFF anywhere.
TEST(YamlWriter, EscapesTheByteOrderMarkAndTheNonCharacters)
{
    Json doc = Json::object();
    // The key starts with U+FEFF and the value ends with U+FFFE. Written raw, the mark would be
    // dropped and the key would come back as Null.
    doc["\xef\xbb\xbfNull"] = "a\xef\xbf\xbe";
    // Here the mark is not at the start, yet it is escaped as well, so the rule does not depend on
    // position.
    doc["b"] = "\xef\xbf\xbf\xef\xbb\xbf";
    EXPECT_EQ(YamlWriter::write(doc), "\"\\uFEFFNull\": \"a\\uFFFE\"\n"
                                      "b: \"\\uFFFF\\uFEFF\"\n");
    EXPECT_EQ(YamlReader::read(YamlWriter::write(doc)), doc);
}

// A reader refuses an implicit key longer than 1024 characters.
TEST(YamlWriter, WritesLongKeysAsExplicitKeys)
{
    const std::string longKey(1500, 'k');
    Json inner = Json::object();
    inner[longKey] = Json::array({1, 2});
    Json doc = Json::object();
    doc[longKey] = "v";
    doc["list"] = Json::array({inner});
    // A long key goes after "? " and its value after a colon on the next line. If the value is a
    // list, the colon stands alone and the items follow one level deeper, also inside another
    // list.
    EXPECT_EQ(YamlWriter::write(doc),
              "? " + longKey + "\n: v\nlist:\n  - ? " + longKey + "\n    :\n      - 1\n      - 2\n");
    EXPECT_EQ(YamlReader::read(YamlWriter::write(doc)), doc);
}

// The text form is written straight as UTF-16: it reads as the UTF-8 form does,
// malformed and unusual sequences included, also past the first buffer.
TEST(YamlWriter, TextFormIsTheUtf8FormDecoded)
{
    // The malformed rows cover a byte that starts nothing, sequences cut short, an encoded
    // surrogate, overlong forms, a code point above U+10FFFF and a lone continuation byte. The
    // blank after \xff is needed, as the b of "bad" would otherwise extend the hex escape.
    const std::string texts[] = {
        "plain",
        "香港 🇭🇰 ✈ | 专线",
        "\xef\xbb\xbfstart",
        "a\xef\xbf\xbe",
        "quote\"d \\ ✈\n\x01\xc2\x85",
        "\xff bad",
        "cut \xe4\xb8",
        "\xed\xa0\x80 surrogate",
        "\xc0\xaf overlong",
        "\xe0\x80\xaf overlong",
        "\xf4\x90\x80\x80 too high",
        "\xf0\x9f\x87",
        "\x80 alone",
    };
    for (const std::string &text : texts) {
        Json doc = Json::object();
        doc[text] = text;
        // Puts the text in every position the writer handles: key, member value, list item and
        // value in a nested mapping; the bare root follows below.
        doc["list"] = Json::array({text, Json::object({{"k", text}})});
        // The decoded UTF-8 form is the reference, so malformed bytes must give the same
        // replacement characters, in the same number, on both paths.
        EXPECT_EQ(YamlWriter::writeText(doc), QString::fromStdString(YamlWriter::write(doc))) << text;
        EXPECT_EQ(YamlWriter::writeText(Json(text)), QString::fromStdString(YamlWriter::write(Json(text)))) << text;
    }
    // The flag in each item takes surrogate pairs in UTF-16, so over 3000 items the output grows
    // long with pairs at many offsets.
    Json big = Json::array();
    for (int i = 0; i < 3000; ++i)
        big.push_back("🇯🇵 日本 " + std::to_string(i));
    EXPECT_EQ(YamlWriter::writeText(big), QString::fromStdString(YamlWriter::write(big)));
}
