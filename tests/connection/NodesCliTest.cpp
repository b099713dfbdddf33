// tesmer-cli nodes label and nodes delay-color: a line per input in the list's
// own terms, the configuration's theme, and exit 2 with one line for bad input.

#include "support/TestUtil.h"
#include "util/Json.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testutil;
using tamsel::Json;

namespace {

QString cli()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tesmer-cli");
}

std::vector<std::string> lines(const QByteArray &out)
{
    std::vector<std::string> parsed;
    for (const QByteArray &line : out.trimmed().split('\n'))
        parsed.push_back(line.toStdString());
    return parsed;
}

}  // namespace

TEST(NodesCli, LabelPrintsDisplayCountryAndFlagPerName)
{
    const CommandResult run = runCommand(cli(), {"nodes", "label", "🇯🇵 Tokyo 01", "JP01", "US-HK"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(lines(run.out),
              (std::vector<std::string>{
                  R"({"name":"🇯🇵 Tokyo 01","display":"Tokyo 01","country":"jp",)"
                  R"("flagAsset":"assets/images/icon/svg/country/jp.svg","flagRenders":true})",
                  R"({"name":"JP01","display":"JP01","country":null,"flagAsset":null,"flagRenders":null})",
                  R"({"name":"US-HK","display":"US-HK","country":"hk",)"
                  R"("flagAsset":"assets/images/icon/svg/country/hk.svg","flagRenders":true})",
              }));
}

TEST(NodesCli, DelayColorUsesTheConfigurationsThemeAndTheLocalesTimeoutText)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("c.json"));
    writeFile(config, R"({"theme": {"mode": "advanced", "colors": {"delay": {"good": "#123456"}}}})");
    const CommandResult run =
        runCommand(cli(), {"nodes", "delay-color", "--config", config, "--locale", "en", "99", "100", "500", "-1"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(lines(run.out), (std::vector<std::string>{
                                  R"({"delay":99,"badge":"99ms","color":"#FF22C55E"})",
                                  R"({"delay":100,"badge":"100ms","color":"#FF123456"})",
                                  R"({"delay":500,"badge":"500ms","color":"#FFEF4444"})",
                                  R"({"delay":-1,"badge":"Timeout","color":"#FF9E9E9E"})",
                              }));
    const CommandResult chinese = runCommand(cli(), {"nodes", "delay-color", "-2"});
    ASSERT_EQ(chinese.exitCode, 0) << chinese.err.toStdString();
    EXPECT_EQ(lines(chinese.out), std::vector<std::string>{R"({"delay":-2,"badge":"超时","color":"#FF9E9E9E"})"});
}

TEST(NodesCli, BadInputExitsWithTwoAndOneLine)
{
    QTemporaryDir dir;
    const struct {
        const char *what;
        QStringList args;
    } cases[] = {
        {"a delay that is no integer", {"nodes", "delay-color", "12", "fast"}},
        {"a fraction", {"nodes", "delay-color", "1.5"}},
        {"no delay", {"nodes", "delay-color"}},
        {"no name", {"nodes", "label"}},
        {"an unreadable file", {"nodes", "label", "--config", dir.filePath(QStringLiteral("missing.json")), "HK"}},
        {"an unreadable file", {"nodes", "delay-color", "--config", dir.filePath(QStringLiteral("missing.json")), "1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult run = runCommand(cli(), c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_EQ(run.err.trimmed().count('\n'), 0) << run.err.toStdString();
        EXPECT_FALSE(run.err.trimmed().isEmpty());
    }
}
