/*
 * Tests the encrypted key-value file by what ends up on disk, in the platform store and in the
 * log. A StorageFixture gives each store its own temporary folder, and restart() replaces the
 * store object, so a later read has to come from the file. Expected contents are compared after
 * decryption by the openssl command, which keeps the store's own decrypt() from hiding a format
 * error. The cases follow the store through its life: first load, import from the platform store,
 * bad files, overlapping writes and destruction with changes still pending.
 */
#include "storage/StorageFixture.h"

#include "crypto/CryptoPrimitives.h"
#include "util/Json.h"
#include "util/Log.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace tamsel;
using testutil::runSync;

namespace {

// Decrypts the store file with the reference tool, knowing only the format.
QByteArray decryptWithOpenssl(const QString &path)
{
    const QByteArray content = testutil::readFile(path);
    // The file is one unbroken base64 line. It is decoded here, so openssl gets raw cipher bytes
    // and needs no base64 option.
    EXPECT_FALSE(content.contains('\n'));
    const auto &keys = KeyMaterial::builtIn();
    // openssl takes -K and -iv as hex, so the UTF-8 bytes of the key strings are hex-encoded
    // first.
    auto r = testutil::runCommand(QStringLiteral("openssl"),
                                  {"enc", "-d", "-aes-256-ctr", "-K", QString::fromLatin1(keys.aesKey.toUtf8().toHex()),
                                   "-iv", QString::fromLatin1(keys.aesIv.toUtf8().toHex())},
                                  QByteArray::fromBase64(content));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // CTR is a stream mode, so openssl leaves the padding in its output and it is cut off here.
    // The last byte holds the pad length: 16 bytes of JSON come back as 32 with a last byte of 16,
    // and 32 - 16 gives the text again.
    const int pad = r.out.isEmpty() ? 0 : quint8(r.out.back());
    EXPECT_TRUE(pad >= 1 && pad <= 16);
    return r.out.left(r.out.size() - pad);
}

QStringList asideFiles(const QString &folder)
{
    // The names begin with a dot, which hides them on Unix; without QDir::Hidden the list would be
    // empty there and the checks for no aside file would prove nothing.
    return QDir(folder).entryList({".secure_storage.dat.unreadable-*"}, QDir::Files | QDir::Hidden);
}

}  // namespace

TEST(SecureStorage, FileDecryptsWithTheReferenceToolAndKeepsMemberOrder)
{
    StorageFixture f;
    runSync(f.storage->write("b_key", "1"));
    runSync(f.storage->write("a_key", "中文 ✓"));
    runSync(f.storage->write("c_key", "[3,7]"));
    runSync(f.storage->write("b_key", "2"));  // keeps its place
    runSync(f.storage->remove("a_key"));
    runSync(f.storage->write("a_key", "back"));  // a new key goes last
    // b_key holds the first place through its second write, while a_key lost its place when it was
    // removed and returns behind c_key.
    EXPECT_EQ(decryptWithOpenssl(f.path()), QByteArray(R"({"b_key":"2","c_key":"[3,7]","a_key":"back"})"));

    SecureStorage &again = f.restart();
    EXPECT_EQ(runSync(again.read("b_key")), QStringLiteral("2"));
    EXPECT_EQ(runSync(again.read("missing")), std::nullopt);
}

TEST(SecureStorage, SixteenBytePlaintextGainsAWholePaddingBlock)
{
    StorageFixture f;
    // The text fills one 16-byte block exactly. It still gains a block of padding, because the
    // last byte must be a pad length and not data; hence 32 bytes below.
    const QString plain = QStringLiteral("{\"k\":\"12345678\"}");
    ASSERT_EQ(plain.toUtf8().size(), 16);
    EXPECT_EQ(QByteArray::fromBase64(f.storage->encrypt(plain).toLatin1()).size(), 32);
    EXPECT_EQ(f.storage->decrypt(f.storage->encrypt(plain)), plain);
}

TEST(SecureStorage, ConcurrentFirstReadsShareOneLoad)
{
    StorageFixture f;
    runSync(f.storage->write("k", "v"));
    SecureStorage &s = f.restart();
    std::vector<std::optional<QString>> seen;
    // The coroutine reaches s and seen through this closure object, so reader must stay alive
    // until all three runs have finished.
    auto reader = [&]() -> QCoro::Task<> { seen.push_back(co_await s.read("k")); };
    // The platform store read suspends, so both reads overlap the one load.
    f.platform.entries.clear();
    // A QCoro task starts when it is called, so a and b are already under way when the third
    // reader begins. runSync waits only for that third one; the wait below collects the others.
    auto a = reader();
    auto b = reader();
    runSync(reader());
    ASSERT_TRUE(testutil::waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(s.loadCount(), 1);
    for (const auto &v : seen)
        EXPECT_EQ(v, QStringLiteral("v"));
}

TEST(SecureStorage, FirstStartWithoutFileWritesNothingUntilTheFirstChange)
{
    StorageFixture f;
    LogCapture log;
    EXPECT_EQ(runSync(f.storage->read("anything")), std::nullopt);
    EXPECT_TRUE(log.contains("[SecureStorage] Windows DPAPI 无旧数据"));
    EXPECT_FALSE(QFile::exists(f.path()));
    runSync(f.storage->write("only", "one"));
    EXPECT_EQ(decryptWithOpenssl(f.path()), QByteArray(R"({"only":"one"})"));
}

TEST(SecureStorage, DeletingAnAbsentKeyStillRewritesTheFile)
{
    StorageFixture f;
    runSync(f.storage->write("k", "v"));
    // With the file gone and the removed key unknown, only a full rewrite from the entries in
    // memory can bring k back.
    QFile::remove(f.path());
    runSync(f.storage->remove("absent"));
    EXPECT_EQ(decryptWithOpenssl(f.path()), QByteArray(R"({"k":"v"})"));
}

TEST(SecureStorage, ImportsThePlatformStoreOnceAndEmptiesIt)
{
    StorageFixture f;
    // The order matters: the file below must list the three entries as they stand here.
    f.platform.entries = {{"secure_auth_data", "tok"}, {"selected_node", "🇯🇵 东京"}, {"proxy_port", "7890"}};
    LogCapture log;
    EXPECT_EQ(runSync(f.storage->read("selected_node")), QStringLiteral("🇯🇵 东京"));
    EXPECT_TRUE(log.contains("[SecureStorage] 🔄 Windows DPAPI → 文件存储: 发现 3 项，开始迁移..."));
    EXPECT_TRUE(log.contains("[SecureStorage] ✅ Windows DPAPI → 文件存储迁移完成"));
    EXPECT_TRUE(f.platform.entries.empty());
    EXPECT_EQ(decryptWithOpenssl(f.path()),
              QByteArray(R"({"secure_auth_data":"tok","selected_node":"🇯🇵 东京","proxy_port":"7890"})"));

    // Next start: the file exists, the platform store is not asked again.
    f.platform.failRead = true;
    EXPECT_EQ(runSync(f.restart().read("proxy_port")), QStringLiteral("7890"));
}

TEST(SecureStorage, ImportKeepsThePlatformEntriesWhenTheFileCannotBeWritten)
{
    QTemporaryDir dir;
    // A plain file where the support folder should be: no save can succeed.
    testutil::writeFile(dir.filePath("support"), "in the way");
    FixedAppFolders folders(dir.path());
    MemoryCredentialStore platform;
    platform.entries = {{"a", "1"}};
    SecureStorage storage(folders, platform);
    LogCapture log;
    EXPECT_EQ(runSync(storage.read("a")), QStringLiteral("1"));  // held in memory for this run
    EXPECT_TRUE(log.contains("[SecureStorage] 保存缓存失败: "));
    EXPECT_FALSE(log.contains("迁移完成"));
    // The platform store may be emptied only after the file is saved. Here the save fails, so its
    // entry is the one lasting copy and no delete may even be tried.
    EXPECT_EQ(platform.entries.size(), 1u);
    EXPECT_EQ(platform.deleteCalls, 0);
}

TEST(SecureStorage, UnreadablePlatformStoreStartsEmptyAndKeepsItsEntries)
{
    StorageFixture f;
    f.platform.entries = {{"a", "1"}};
    f.platform.failRead = true;
    LogCapture log;
    EXPECT_EQ(runSync(f.storage->read("a")), std::nullopt);
    EXPECT_TRUE(log.contains("[SecureStorage] ⚠️ Windows DPAPI 迁移失败: PlatformException"));
    EXPECT_EQ(f.platform.entries.size(), 1u);
}

TEST(SecureStorage, BadFilesStartEmptyAndAreMovedAsideAtTheNextWrite)
{
    struct Case {
        const char *name;
        QByteArray content;  // nullptr-like empty means: encrypt `plain`
        QString plain;
        const char *log;
    };
    // The "wrong key" row leaves content and plain empty because its bytes come from a second
    // store in the loop, which finds the row by its name.
    const Case cases[] = {
        {"not base64", "%%% not base64 %%%", {}, "[SecureStorage] 解密失败: "},
        {"wrong key", {}, {}, "[SecureStorage] 解密失败: "},
        {"json array", {}, QStringLiteral("[\"a\",\"b\"]"), "[SecureStorage] ❌ 加载缓存失败: "},
        {"numeric member", {}, QStringLiteral("{\"a\":\"x\",\"n\":5}"), "[SecureStorage] ❌ 加载缓存失败: "},
        {"not json", {}, QStringLiteral("{broken"), "[SecureStorage] ❌ 加载缓存失败: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StorageFixture f;
        QByteArray content = c.content;
        if (QByteArray(c.name) == "wrong key") {
            SecureStorage other(f.folders, f.platform,
                                {QStringLiteral("another-key-of-thirty-two-chars!"), QStringLiteral("another-iv-16chr"),
                                 QByteArray(32, 'k')});
            content = other.encrypt(QStringLiteral("{\"a\":\"secret\"}")).toLatin1();
        } else if (!c.plain.isEmpty()) {
            content = f.storage->encrypt(c.plain).toLatin1();
        }
        testutil::writeFile(f.path(), content);
        LogCapture log;
        EXPECT_EQ(runSync(f.storage->read("a")), std::nullopt);
        EXPECT_EQ(log.count(c.log), 1) << log.lines().join('\n').toStdString();
        // Loading alone leaves the bad file where it is; the move waits for the first write. The
        // copy set aside must then match the original byte for byte.
        EXPECT_TRUE(asideFiles(f.folders.appSupportDir()).isEmpty());

        runSync(f.storage->write("new", "value"));
        const QStringList aside = asideFiles(f.folders.appSupportDir());
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(testutil::readFile(f.folders.appSupportDir() + "/" + aside.first()), content);
        EXPECT_EQ(decryptWithOpenssl(f.path()), QByteArray(R"({"new":"value"})"));

        // Only the unreadable copy is kept aside, not every later version.
        runSync(f.storage->write("new", "again"));
        EXPECT_EQ(asideFiles(f.folders.appSupportDir()).size(), 1);
    }
}

TEST(SecureStorage, ChangesMadeDuringARewriteShareTheNextAndEveryWriterSeesItsChangeSaved)
{
    StorageFixture f;
    runSync(f.storage->write("first", "1"));
    int done = 0;
    bool allSaved = true;
    // Captures nothing on purpose: the coroutine frame keeps its parameters but not the closure.
    // key is passed by value since its argument is a temporary that dies while the coroutine is
    // suspended; the references point to locals that outlast the wait below.
    const auto writeAndCheck = [](StorageFixture &store, QString key, int &count, bool &saved) -> QCoro::Task<> {
        const bool written = co_await store.storage->write(key, key + QStringLiteral("-value"));
        // The file holds this change once the write answers.
        SecureStorage reread(store.folders, store.platform);
        const std::optional<QString> value = co_await reread.read(key);
        saved = saved && written && value == key + QStringLiteral("-value");
        ++count;
    };
    std::vector<QCoro::Task<>> writers;
    // Each call runs up to its first suspension before the next begins, so the six changes are
    // made in the order k0 to k5, as the file shows below.
    for (int i = 0; i < 6; ++i)
        writers.push_back(writeAndCheck(f, QStringLiteral("k%1").arg(i), done, allSaved));
    EXPECT_TRUE(testutil::waitUntil([&] { return done == 6; }));
    for (const auto &writer : writers)
        EXPECT_TRUE(writer.isReady());
    EXPECT_TRUE(allSaved);
    EXPECT_EQ(decryptWithOpenssl(f.path()),
              QByteArray(R"({"first":"1","k0":"k0-value","k1":"k1-value","k2":"k2-value","k3":"k3-value",)"
                         R"("k4":"k4-value","k5":"k5-value"})"));

    runSync(f.storage->writeAll({{"first", "one"}, {"x", "y"}}));
    EXPECT_EQ(runSync(f.restart().read("first")), QStringLiteral("one"));
    // restart() on the line above has replaced f.storage, so x too is read from the file.
    EXPECT_EQ(runSync(f.storage->read("x")), QStringLiteral("y"));
}

TEST(SecureStorage, AChangeNotYetRewrittenIsWrittenWhenTheStoreGoes)
{
    StorageFixture f;
    runSync(f.storage->write("a", "1"));
    // Started and never awaited: the store goes while the rewrite may still run.
    auto pending = f.storage->write("b", "2");
    auto later = f.storage->write("c", "3");
    // restart() builds the new store before the assignment destroys the old one. The old store's
    // last write therefore lands when the new one already exists, and the read of c below relies
    // on the new store loading after that.
    f.restart();
    EXPECT_EQ(decryptWithOpenssl(f.path()), QByteArray(R"({"a":"1","b":"2","c":"3"})"));
    EXPECT_EQ(runSync(f.storage->read("c")), QStringLiteral("3"));
    // The writers of the old instance end without touching it.
    EXPECT_TRUE(testutil::waitUntil([&] { return pending.isReady() && later.isReady(); }));
}
