#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testutil;

namespace {

CommandResult runCli(const QStringList &args)
{
    return runCommand(QCoreApplication::applicationDirPath() + QStringLiteral("/tesmer-cli"), args);
}

}  // namespace

TEST(GroupCli, MainAndAutoGroupOfAProxiesBody)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char *name;
        QByteArray body;
        QByteArray out;
    } cases[] = {
        // File order decides: "Proxy" comes first although "节点选择" is earlier in the preferred list.
        {"file order",
         R"({"proxies": {"节点选择x": {"type": "Selector", "all": ["n"]}, "Proxy": {"type": "Selector", "all": ["n"]},
             "节点选择": {"type": "Selector", "all": ["n"]}, "⚡ 自动选择": {"type": "URLTest", "all": ["n"]},
             "♻️ 自动选择": {"type": "URLTest", "all": ["n"]}, "n": {"type": "Shadowsocks"}}})",
         "{\"main\":\"Proxy\",\"auto\":\"⚡ 自动选择\"}\n"},
        {"no selector", R"({"proxies": {"GLOBAL": {"type": "Selector", "all": ["DIRECT"]}}})",
         "{\"main\":null,\"auto\":\"自动选择\"}\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("proxies.json"));
        writeFile(path, c.body);
        const CommandResult run = runCli({"groups", "main", path});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
    }
}

TEST(GroupCli, BadInputIsAUsageError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char *name;
        QByteArray body;  // null: no file
        QByteArray err;
    } cases[] = {
        {"missing file", QByteArray(), ""},
        {"bad JSON", "{\"proxies\": {", "is not valid JSON"},
        {"no proxies object", R"({"proxies": []})", "holds no \"proxies\" object"},
        {"not an object", R"([1])", "holds no \"proxies\" object"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        if (!c.body.isNull())
            writeFile(path, c.body);
        const CommandResult run = runCli({"groups", "main", path});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
    }
    const CommandResult none = runCli({"groups", "main"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.contains("tesmer-cli groups main FILE")) << none.err.toStdString();
}
