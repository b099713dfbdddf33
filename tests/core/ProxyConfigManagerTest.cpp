#include "core/ProxyConfigManager.h"
#include "core/CoreError.h"
#include "core/ProfileEnv.h"
#include "crypto/VorlaCrypto.h"
#include "crypto/VorlaHandoff.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;

namespace {

const QString kHex24 = QStringLiteral("0123456789abcdef01234567");

// A profile folder of its own, the manager over it and a clock that stands still.
struct HandoffEnv {
    HandoffEnv() : profile(dir.path()) {}

    QString home() const { return dir.filePath(QStringLiteral(".config/tesmer")); }
    QString homeFile(const QString &name) const { return QDir(home()).filePath(name); }

    QTemporaryDir dir;
    coretest::ProfileEnv profile;
    ManualClock clock;
    VorlaCrypto crypto;
    ProxyConfigManager manager{clock, crypto};
};

QStringList entryNames(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

}  // namespace

TEST(ProxyConfigManager, CachePersistenceIsSwitchedOff)
{
    const QString appended =
        QStringLiteral("\n# Vorla: 禁用 cache.db 持久化\nprofile:\n  store-selected: false\n  store-fake-ip: false\n");
    const struct {
        const char *name;
        QString in;
        QString out;
    } cases[] = {
        {"no profile section", "mode: rule\n", "mode: rule\n" + appended},
        {"an indented key under the section", "profile:\n  store-selected: true\nmode: rule\n",
         "profile:\n  store-fake-ip: false\n  store-selected: false\nmode: rule\n"},
        {"an inline section does not count", "profile: {store-selected: true}\n",
         "profile: {store-selected: true}\n" + appended},
        {"an indented profile key does not count", "x:\n  profile:\n", "x:\n  profile:\n" + appended},
        {"both keys at their indentation", "profile:   \n    store-selected: yes\n    store-fake-ip: true # c\n",
         "profile:   \n    store-selected: false\n    store-fake-ip: false # c\n"},
        {"neither key", "profile:\nmode: rule\n",
         "profile:\n  store-fake-ip: false\n  store-selected: false\nmode: rule\n"},
        {"every line start", "a:\n  store-selected: 1\nprofile:\n  store-selected: 2\n  store-fake-ip: 3\n",
         "a:\n  store-selected: false\nprofile:\n  store-selected: false\n  store-fake-ip: false\n"},
        {"a column-0 key after a blank line counts as indented", "profile:\n\nstore-selected: true\n",
         "profile:\n  store-fake-ip: false\n\nstore-selected: false\n"},
        {"the value may start on the next line", "profile:\n  store-selected:\n  x: 1\n  store-fake-ip: true\n",
         "profile:\n  store-selected: false 1\n  store-fake-ip: false\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProxyConfigManager::disableCachePersistence(c.in), c.out) << c.name;
}

TEST(ProxyConfigManager, RemnantsOfEarlierCoresAreDeleted)
{
    QTemporaryDir dir;
    const QStringList removed{kHex24 + ".dat", kHex24 + ".bin", kHex24 + ".cache",
                              kHex24 + ".tmp", kHex24 + ".idx", "cache.db"};
    const QStringList kept{kHex24.toUpper() + ".dat",
                           kHex24.left(23) + ".dat",
                           kHex24 + "8.dat",
                           "x" + kHex24 + ".dat",
                           kHex24 + ".DAT",
                           kHex24 + ".dat.bak",
                           kHex24 + ".log",
                           "cache.db.bak",
                           "Cache.db",
                           "geoip.metadb",
                           "config.yaml"};
    for (const QString &name : removed + kept)
        writeFile(dir.filePath(name), "x");
    // A folder with a remnant's name is no file and stays.
    const QString folder = QStringLiteral("f") + kHex24.mid(1) + QStringLiteral(".dat");
    ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
    writeFile(dir.filePath(folder + QStringLiteral("/inner")), "x");
    for (const QString &name : removed + QStringList{folder})
        EXPECT_TRUE(ProxyConfigManager::isRemnantName(name)) << name.toStdString();
    for (const QString &name : kept + QStringList{kHex24 + ".dat\n", kHex24 + "0.dat"})
        EXPECT_FALSE(ProxyConfigManager::isRemnantName(name)) << name.toStdString();

    LogCapture logs;
    ProxyConfigManager::cleanRemnants(dir.path());
    QStringList expected = kept + QStringList{folder};
    expected.sort();
    EXPECT_EQ(entryNames(dir.path()), expected) << "files named like remnants go, folders stay";
    EXPECT_TRUE(QFile::exists(dir.filePath(folder + QStringLiteral("/inner"))));
    for (const QString &name : removed)
        EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyConfigManager] 🗑️ 清理残留: ") + name))
            << name.toStdString();
    EXPECT_EQ(logs.lines().size(), removed.size());

    LogCapture quiet;
    ProxyConfigManager::cleanRemnants(dir.filePath(QStringLiteral("missing")));
    EXPECT_TRUE(quiet.lines().isEmpty());
}

TEST(ProxyConfigManager, DecoyNamesNoneOfTheRealSettings)
{
    HandoffEnv env;
    const QString expected = QStringLiteral(
        "# local state cache (do not edit manually)\nversion: 1\ngeneration: 1700000000000\nmixed-port: 7890\n"
        "allow-lan: false\nmode: rule\nlog-level: silent\nexternal-controller: 127.0.0.1:9090\ndns:\n"
        "  enable: false\nproxies: []\nproxy-groups:\n  - name: PROXY\n    type: select\n    proxies:\n"
        "      - DIRECT\nrules:\n  - MATCH,DIRECT\n");
    EXPECT_EQ(env.manager.decoyConfigText(), expected);
    EXPECT_EQ(ProxyConfigManager::decoyConfigText(42), QString(expected).replace("1700000000000", "42"));
}

TEST(ProxyConfigManager, HandOffIsTheFrameAndTheContainerWithNothingReadableOnDisk)
{
    HandoffEnv env;
    ASSERT_TRUE(QDir().mkpath(env.home()));
    writeFile(env.homeFile(kHex24 + ".dat"), "old");
    writeFile(env.homeFile(QStringLiteral("cache.db")), "old");
    writeFile(env.homeFile(QStringLiteral("geoip.metadb")), "geo");
    const QString yaml = QStringLiteral("mixed-port: 23456\nexternal-controller: 127.0.0.1:34567\nproxies: []\n");

    LogCapture logs;
    const QByteArray first = env.manager.prepareHandoff(yaml);
    env.clock.advance(Millis(5));
    const QByteArray second = env.manager.prepareHandoff(yaml);

    for (const QByteArray &bytes : {first, second}) {
        ASSERT_GT(bytes.size(), VorlaHandoff::kFrameSize);
        EXPECT_TRUE(bytes.startsWith("VRKH"));
        const QByteArray container = bytes.mid(VorlaHandoff::kFrameSize);
        EXPECT_TRUE(container.startsWith("VRLS"));
        EXPECT_EQ(env.crypto.decrypt(container), ProxyConfigManager::disableCachePersistence(yaml));
        EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyConfigManager] 🔐 已准备 handoff 字节 ")
                                  + QString::number(bytes.size()) + QStringLiteral(" B (VRKH 首帧 88B + VRLS 密文 ")
                                  + QString::number(container.size()) + QStringLiteral("B，纯内存不落盘)")))
            << logs.lines().join('|').toStdString();
    }
    EXPECT_NE(first.mid(VorlaHandoff::kFrameSize), second.mid(VorlaHandoff::kFrameSize))
        << "the container's IV is new each time";
    EXPECT_EQ(first.size(), second.size());
    EXPECT_FALSE(logs.contains(QStringLiteral("未找到 proxies")));

    EXPECT_EQ(entryNames(env.home()), (QStringList{"config.yaml", "geoip.metadb"}));
    const QByteArray decoy = readFile(env.homeFile(QStringLiteral("config.yaml")));
    EXPECT_EQ(decoy, ProxyConfigManager::decoyConfigText(1'700'000'000'005).toUtf8()) << "rewritten by the second run";
    EXPECT_FALSE(decoy.contains("23456") || decoy.contains("34567"));
}

TEST(ProxyConfigManager, HandOffWarnsButGoesOn)
{
    HandoffEnv env;
    LogCapture logs;
    // A folder where the decoy should go: the write fails.
    ASSERT_TRUE(QDir().mkpath(env.homeFile(QStringLiteral("config.yaml"))));
    const QByteArray bytes = env.manager.prepareHandoff(QStringLiteral("mixed-port: 1\n"));
    EXPECT_TRUE(bytes.startsWith("VRKH"));
    EXPECT_TRUE(logs.contains(
        QStringLiteral("[ProxyConfigManager] ⚠️ 配置中未找到 proxies 或 proxy-providers 部分！")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyConfigManager] ⚠️ 写入诱饵失败: ")));

    LogCapture providers;
    env.manager.prepareHandoff(QStringLiteral("proxy-providers: {}\n"));
    EXPECT_FALSE(providers.contains(QStringLiteral("未找到 proxies")));
}

TEST(ProxyConfigManager, HandOffFailsWhenTheHomeFolderCannotBeMade)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("profile"));
    writeFile(file, "not a folder");
    coretest::ProfileEnv profile(file);
    ManualClock clock;
    VorlaCrypto crypto;
    ProxyConfigManager manager(clock, crypto);
    EXPECT_THROW(manager.prepareHandoff(QStringLiteral("proxies: []\n")), CoreError);
    EXPECT_THROW(manager.homeDir(), CoreError);
}

TEST(ProxyConfigManager, ProviderCacheIsRemovedWhole)
{
    HandoffEnv env;
    {
        LogCapture logs;
        env.manager.cleanProviderCache();
        EXPECT_TRUE(logs.lines().isEmpty()) << "no folder, nothing to say";
    }
    ASSERT_TRUE(QDir().mkpath(env.homeFile(QStringLiteral("providers/sub"))));
    writeFile(env.homeFile(QStringLiteral("providers/sub/a.yaml")), "proxies: []");
    writeFile(env.homeFile(QStringLiteral("keep.txt")), "x");
    LogCapture logs;
    env.manager.cleanProviderCache();
    EXPECT_FALSE(QFileInfo::exists(env.homeFile(QStringLiteral("providers"))));
    EXPECT_TRUE(QFileInfo::exists(env.homeFile(QStringLiteral("keep.txt"))));
    EXPECT_EQ(logs.lines(), QStringList{"[ProxyConfigManager] 🗑️ 已清理遗留的 providers/ 目录"});
}
