// The core's command line and what it accepts on standard input.

#include "CoreHarness.h"

#include "crypto/CryptoPrimitives.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>

using namespace standintest;

namespace {

// Sixteen characters; the authorization test depends on this length when it cuts the secret to 15.
const QByteArray kSecret = "s3cretS3cretAbcd";

// A small but complete configuration: one proxy, one select group and two rules. The mixed port is
// drawn anew on each call, while the caller picks the controller port because it has to send
// requests there. The proxy name is not ASCII, so it also shows that UTF-8 survives the hand-off.
// It is the first member of Vorla, which makes it the selection that later tests expect to find
// unchanged.
QByteArray minimalYaml(quint16 controllerPort, const QByteArray &secret = kSecret)
{
    return config(freePort(), controllerPort, secret,
                  "proxies:\n"
                  "  - {name: \"🇭🇰 香港 01\", type: ss, server: 127.0.0.2, port: 8388, cipher: aes-128-gcm, "
                  "password: pw}\n"
                  "proxy-groups:\n"
                  "  - {name: Vorla, type: select, proxies: [\"🇭🇰 香港 01\", DIRECT]}\n"
                  "rules:\n"
                  "  - GEOIP,CN,DIRECT\n"
                  "  - MATCH,Vorla\n");
}

void expectNoKeyMaterial(const QByteArray &output)
{
    // The message leaves out the matching text, so a failure does not copy the key into the test
    // log.
    for (const QByteArray &secret : keyMaterialTexts())
        EXPECT_FALSE(output.contains(secret)) << "output shows key material";
}

}  // namespace

TEST(StandinCommandLine, VersionPrintsOneLineAndLeavesInputAlone)
{
    CoreProcess core;
    // The client's probe keeps standard input open; the core must not wait on it.
    core.start({QStringLiteral("-v")}, {}, false);
    ASSERT_TRUE(core.waitForExit(10s));
    EXPECT_EQ(core.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(core.exitCode(), 0);
    // Trimming removes the final line break, so a break that is still there means a second line
    // was printed.
    const QByteArray out = core.out().trimmed();
    EXPECT_FALSE(out.isEmpty());
    EXPECT_FALSE(out.contains('\n')) << out.constData();
}

TEST(StandinExecutable, PassesTheClientsFileCheck)
{
    // The client refuses a core below 1 MiB or of another format and machine.
    const QByteArray file = testutil::readFile(corePath());
    EXPECT_GE(file.size(), 1024 * 1024);
    // An ELF64 header takes 64 bytes. This one is an ASSERT because the reads of bytes 18 and 19
    // below need the file to be that long.
    ASSERT_GE(file.size(), 64);
    // The literal is split because E is a hex digit: written in one piece, the escape would run on
    // and take in the E.
    EXPECT_TRUE(file.startsWith("\x7f"
                                "ELF"));
#if defined(__x86_64__)
    // The machine field is two bytes, low byte first. For x86-64 they are 3E and 00, which combine
    // to 0x3E.
    EXPECT_EQ(quint8(file[18]) | (quint8(file[19]) << 8), 0x3E);
#endif
}

TEST(StandinCommandLine, RefusesAnyOtherInputThanStandardInput)
{
    QTemporaryDir home;
    // A readable config.yaml in the home folder must not be an alternative.
    testutil::writeFile(home.filePath(QStringLiteral("config.yaml")), minimalYaml(freePort()));
    // In order: no arguments, a home without -f, -f with a real file, a good command line with an
    // unknown flag added, and -v mixed with another option.
    const QList<QStringList> argumentLists = {
        {},
        {QStringLiteral("-d"), home.path()},
        {QStringLiteral("-d"), home.path(), QStringLiteral("-f"), home.filePath(QStringLiteral("config.yaml"))},
        {QStringLiteral("-d"), home.path(), QStringLiteral("-f"), QStringLiteral("-"), QStringLiteral("-x")},
        {QStringLiteral("-v"), QStringLiteral("-d"), home.path()},
    };
    for (const QStringList &args : argumentLists) {
        SCOPED_TRACE(args.join(' ').toStdString());
        CoreProcess core;
        // Standard input carries YAML that the core takes when the arguments are right, so a
        // refusal here comes from the arguments and not from the input.
        core.start(args, minimalYaml(freePort()));
        ASSERT_TRUE(core.waitForExit(10s));
        EXPECT_NE(core.exitCode(), 0);
        EXPECT_TRUE(core.err().contains("level=fatal"));
    }
}

// One way to hand over the configuration: encode turns the YAML into the bytes written to standard
// input, and name becomes the test's suffix, so it may hold only letters, digits and underscores.
struct InputForm {
    const char *name;
    std::function<QByteArray(const QByteArray &yaml)> encode;
};

// Without this overload gtest would print the parameter as raw bytes. It must stay in the
// namespace of InputForm to be found.
void PrintTo(const InputForm &form, std::ostream *os)
{
    *os << form.name;
}

class StandinInputForms : public ::testing::TestWithParam<InputForm> {};

// Runs once for each form below. The ready line alone would not prove that the YAML was
// understood, so the test also calls the controller on the configured port with the configured
// secret; both values can only have come from the decoded input.
TEST_P(StandinInputForms, AcceptedAndServedWithTheSecret)
{
    const quint16 controller = freePort();
    CoreProcess core;
    core.start({QStringLiteral("-d"), QDir::tempPath(), QStringLiteral("-f"), QStringLiteral("-")},
               GetParam().encode(minimalYaml(controller)));
    ASSERT_TRUE(core.waitForOutput("msg=\"ready:")) << core.err().constData();

    const HttpResult version = rest("GET", controller, "/version", {}, "Bearer " + kSecret);
    ASSERT_EQ(version.status, 200);
    EXPECT_TRUE(version.contentType.startsWith("application/json"));
    const auto body = version.json();
    ASSERT_TRUE(body.is_object());
    // The default is the failing value, so a missing field fails the check just as a wrong one
    // does.
    EXPECT_EQ(body.value("meta", false), true);
    EXPECT_FALSE(body.value("version", std::string()).empty());
    expectNoKeyMaterial(core.out() + core.err());
}

// Covers the four combinations of frame or no frame with encrypted or plain YAML.
INSTANTIATE_TEST_SUITE_P(
    Handoff, StandinInputForms,
    ::testing::Values(InputForm{"FramedContainer", framedContainer}, InputForm{"BareContainer", bareContainer},
                      InputForm{"FramedPlainText", [](const QByteArray &yaml) { return frameOnly() + yaml; }},
                      InputForm{"PlainText", [](const QByteArray &yaml) { return yaml; }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StandinAuthorization, EveryRequestNeedsTheSecret)
{
    const quint16 controller = freePort();
    CoreProcess core;
    ASSERT_TRUE(core.startWithConfig(minimalYaml(controller)));

    // Near misses matter most here: one character too many, one too few, the right secret under a
    // lower-case or different scheme, and the secret with no scheme at all.
    const QList<QByteArray> refused = {
        QByteArray(),  // no header
        "Bearer ",
        "Bearer wrong",
        "Bearer " + kSecret + "x",
        "Bearer " + kSecret.left(15),
        "bearer " + kSecret,
        "Basic " + kSecret,
        kSecret,
    };
    // Seven requests with eight header values make 56 refusals. The unknown path must also give
    // 401 and not 404, so the secret is checked before the path is looked up.
    const QList<QPair<QByteArray, QByteArray>> requests = {
        {"GET", "/version"},        {"GET", "/proxies"},
        {"PUT", "/proxies/Vorla"},  {"PATCH", "/configs"},
        {"DELETE", "/connections"}, {"GET", "/proxies/Vorla/delay?url=http%3A%2F%2F127.0.0.1%2F&timeout=500"},
        {"GET", "/no-such-path"},
    };
    for (const auto &[verb, path] : requests) {
        for (const QByteArray &authorization : refused) {
            SCOPED_TRACE((verb + ' ' + path + " with '" + authorization + "'").toStdString());
            // The bodies are well formed, so a request that slipped past the check could really
            // change something.
            const QByteArray body = verb == "PUT"     ? R"({"name":"DIRECT"})"
                                    : verb == "PATCH" ? R"({"mode":"global"})"
                                                      : "";
            const HttpResult result = rest(verb, controller, path, body, authorization);
            EXPECT_EQ(result.status, 401);
            EXPECT_EQ(result.json().value("message", std::string()), "Unauthorized");
        }
    }
    // Nothing of the refused requests took effect.
    const auto proxies = rest("GET", controller, "/proxies", {}, "Bearer " + kSecret).json();
    // An accepted PUT would have left DIRECT here instead of the group's first member.
    EXPECT_EQ(proxies["proxies"]["Vorla"]["now"], "🇭🇰 香港 01");
}

// With an empty secret the header is ignored, whether it is absent, has an empty token or has an
// arbitrary one.
TEST(StandinAuthorization, NoSecretMeansNoCheck)
{
    const quint16 controller = freePort();
    CoreProcess core;
    ASSERT_TRUE(core.startWithConfig(minimalYaml(controller, "")));
    EXPECT_EQ(rest("GET", controller, "/version").status, 200);
    EXPECT_EQ(rest("GET", controller, "/version", {}, "Bearer ").status, 200);
    EXPECT_EQ(rest("GET", controller, "/proxies", {}, "Bearer anything").status, 200);
}

struct BadInput {
    const char *name;
    std::function<QByteArray(const QByteArray &yaml)> build;
};

void PrintTo(const BadInput &input, std::ostream *os)
{
    *os << input.name;
}

// Works on its own copy and toggles the bits set in mask, so the byte is sure to differ from
// before: 0x41 with mask 0x01 becomes 0x40. The index must lie inside the array.
QByteArray flipped(QByteArray bytes, qsizetype index, char mask)
{
    bytes[index] = char(bytes[index] ^ mask);
    return bytes;
}

// The cases below count on a fixed layout. A frame fills bytes 0 to 87: 56 signed bytes, then a
// 32-byte MAC. Index 12 is therefore in the signed part and 70 in the MAC, and a cut at 60 leaves
// four MAC bytes. A container puts 20 bytes before its ciphertext, so the fourth ciphertext byte
// is at 88 + 20 + 3 = 111 behind a frame and at 23 without one.
class StandinRejectsInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(StandinRejectsInput, ExitsAtOnceWithAFatalLine)
{
    QTemporaryDir home;
    CoreProcess core;
    // Standard input stays open and empty, so the core cannot finish reading before the clock is
    // ready.
    core.start({QStringLiteral("-d"), home.path(), QStringLiteral("-f"), QStringLiteral("-")}, {}, false);
    // Loading the program is not part of the deadline; what follows the input is.
    ASSERT_TRUE(core.waitUntilHandlingSignals());
    core.feed(GetParam().build(minimalYaml(freePort())));
    QElapsedTimer sinceInputClosed;
    // Feeding only queues the bytes, so the measured time includes delivering them as well as the
    // core's refusal.
    sinceInputClosed.start();
    // This limit is much longer than the deadline checked next, so a slow exit is reported with
    // its measured time.
    ASSERT_TRUE(core.waitForExit(10s));
    EXPECT_LT(sinceInputClosed.elapsed(), deadline(1s).count()) << "a refused hand-off must end the core at once";
    // A refusal has to be an orderly exit; a crash or a fatal signal would give CrashExit.
    EXPECT_EQ(core.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(core.exitCode(), 0);
    EXPECT_TRUE(core.err().contains("level=fatal")) << core.err().constData();
    expectNoKeyMaterial(core.out() + core.err());
    EXPECT_TRUE(QDir(home.path()).isEmpty());
}

// Byte 20 of a container is the first byte of the ciphertext; flipping bit 7 of an
// ASCII byte always makes the plaintext malformed UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Handoff, StandinRejectsInput,
    ::testing::Values(
        BadInput{"Empty", [](const QByteArray &) { return QByteArray(); }},
        BadInput{"FrameMacChanged", [](const QByteArray &yaml) { return flipped(framedContainer(yaml), 70, 0x01); }},
        BadInput{"FrameKeyTextChanged",
                 [](const QByteArray &yaml) { return flipped(framedContainer(yaml), 12, 0x01); }},
        BadInput{"FrameVersionTwoResigned",
                 [](const QByteArray &yaml) {
                     // Starts from a valid frame and changes one byte, then signs again. With a
                     // matching MAC and an intact container behind it, the changed byte is all
                     // that is left to refuse.
                     QByteArray frame = frameOnly();
                     frame[4] = 2;
                     // The MAC covers the first 56 bytes, so it has to be computed after byte 4 is
                     // set. Adding its 32 bytes restores the full length of 88.
                     frame = frame.first(56) + tamsel::crypto::hmacSha256(frameKey(), frame.first(56));
                     return frame + bareContainer(yaml);
                 }},
        BadInput{"FrameTruncated", [](const QByteArray &) { return frameOnly().first(60); }},
        BadInput{"ContainerTooShort", [](const QByteArray &) { return frameOnly() + "VRLS0123456789"; }},
        BadInput{"ContainerCiphertextChanged",
                 [](const QByteArray &yaml) { return flipped(framedContainer(yaml), 88 + 20 + 3, char(0x80)); }},
        BadInput{"BareContainerCiphertextChanged",
                 [](const QByteArray &yaml) { return flipped(bareContainer(yaml), 20 + 3, char(0x80)); }},
        BadInput{"PlainTextNotUtf8", [](const QByteArray &yaml) { return yaml + "# \xff\xfe\n"; }}),
    [](const auto &info) { return std::string(info.param.name); });

// Here yaml is only a fragment, appended to the ports, secret and mode that config writes.
struct BadConfiguration {
    const char *name;
    const char *yaml;
};

void PrintTo(const BadConfiguration &bad, std::ostream *os)
{
    *os << bad.name;
}

class StandinRejectsConfiguration : public ::testing::TestWithParam<BadConfiguration> {};

// The container is valid, so the hand-off itself succeeds and the refusal has to come from reading
// the configuration.
TEST_P(StandinRejectsConfiguration, AsARealCoreWould)
{
    CoreProcess core;
    const QByteArray yaml = config(freePort(), freePort(), kSecret, GetParam().yaml);
    core.start({QStringLiteral("-d"), QDir::tempPath(), QStringLiteral("-f"), QStringLiteral("-")},
               framedContainer(yaml));
    ASSERT_TRUE(core.waitForExit(10s));
    EXPECT_NE(core.exitCode(), 0);
    EXPECT_TRUE(core.err().contains("level=fatal")) << core.out().constData();
    // The core must find the error before it reports ready, since a client takes that line as a
    // successful start.
    EXPECT_FALSE(core.out().contains("msg=\"ready:"));
}

// The fragments cover broken syntax, wrong value types, names that nothing defines, missing parts
// and names used twice. The two proxies called a differ in type, server and port, so it is the
// shared name alone that clashes.
INSTANTIATE_TEST_SUITE_P(
    Configuration, StandinRejectsConfiguration,
    ::testing::Values(
        BadConfiguration{"NotYaml", "proxies: [a, b\n"}, BadConfiguration{"ProxiesNotAList", "proxies: {name: a}\n"},
        BadConfiguration{"RuleWithUnknownPolicy", "rules:\n  - DOMAIN-SUFFIX,example.com,Nowhere\n"},
        BadConfiguration{"MatchWithUnknownPolicy", "rules:\n  - MATCH,Tamsel\n"},
        BadConfiguration{"RuleWithoutPolicy", "rules:\n  - DOMAIN,example.com\n"},
        BadConfiguration{"GroupWithUnknownMember",
                         "proxy-groups:\n  - {name: G, type: select, proxies: [DIRECT, missing]}\n"},
        BadConfiguration{"GroupWithUnknownProvider",
                         "proxy-groups:\n  - {name: G, type: select, use: [subscription]}\n"},
        BadConfiguration{"GroupWithoutMembers", "proxy-groups:\n  - {name: G, type: select}\n"},
        BadConfiguration{"GroupOfUnknownType", "proxy-groups:\n  - {name: G, type: round-robin, proxies: [DIRECT]}\n"},
        BadConfiguration{"DuplicateProxyName", "proxies:\n  - {name: a, type: ss, server: 127.0.0.2, port: 1}\n"
                                               "  - {name: a, type: trojan, server: 127.0.0.3, port: 2}\n"},
        BadConfiguration{"ProxyTakesBuiltInName",
                         "proxies:\n  - {name: DIRECT, type: ss, server: 127.0.0.2, port: 1}\n"},
        BadConfiguration{"ProxyWithoutType", "proxies:\n  - {name: a, server: 127.0.0.2, port: 1}\n"},
        BadConfiguration{"ProviderNotHttp", "proxy-providers:\n  p: {type: file, path: ./p.yaml}\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// The parameterized tests are registered with the prefix Configuration/, so this plain test forms
// a suite of its own despite the shared name.
TEST(StandinRejectsConfiguration, BadTopLevelValues)
{
    // Each text is a whole document, not an addition to config, because the faults are in the
    // top-level keys that config would write itself. Both 70000 and 99999 are above the highest
    // port, 65535.
    const QList<QByteArray> texts = {
        "- just\n- a list\n",
        "mixed-port: 70000\n",
        "mixed-port: 1\nexternal-controller: no-port-here\n",
        "mixed-port: 1\nexternal-controller: 127.0.0.1:99999\n",
        "mixed-port: 1\nallow-lan: true\nbind-address: not-an-address\n",
        "mixed-port: 1\nallow-lan: maybe\n",
    };
    for (const QByteArray &text : texts) {
        SCOPED_TRACE(text.constData());
        CoreProcess core;
        core.start({QStringLiteral("-d"), QDir::tempPath(), QStringLiteral("-f"), QStringLiteral("-")},
                   framedContainer(text));
        ASSERT_TRUE(core.waitForExit(10s));
        EXPECT_NE(core.exitCode(), 0);
        EXPECT_TRUE(core.err().contains("level=fatal"));
    }
}

TEST(StandinHome, NeitherReadsTheDecoyNorWritesAnything)
{
    QTemporaryDir home;
    // Were the decoy read, this would fail the run.
    const QByteArray decoy = "this: [is not: a configuration\n";
    testutil::writeFile(home.filePath(QStringLiteral("config.yaml")), decoy);
    const quint16 controller = freePort();
    CoreProcess core;
    ASSERT_TRUE(core.startWithConfig(minimalYaml(controller), home.path()));
    ASSERT_EQ(rest("GET", controller, "/version", {}, "Bearer " + kSecret).status, 200);
    // Changing the selection gives the core something it might want to store, which makes the
    // check of the folder meaningful.
    ASSERT_EQ(rest("PUT", controller, "/proxies/Vorla", R"({"name":"DIRECT"})", "Bearer " + kSecret).status, 204);
    // Ending by SIGTERM lets the core run its shutdown, so files written at that point would be
    // noticed too.
    core.sendSignal(SIGTERM);
    ASSERT_TRUE(core.waitForExit(10s));
    // The Hidden flag is needed because entryList otherwise leaves out dot files.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("config.yaml")});
    // The list above compares names only; this shows that the decoy was not rewritten in place.
    EXPECT_EQ(testutil::readFile(home.filePath(QStringLiteral("config.yaml"))), decoy);
}
