/*
 * Checks that stored text is told apart as plain or sealed and restored to match: plain text
 * passes unchanged, while other text is trimmed and tried with the primary key pair, then with the
 * fallback pair. Sealed samples are made on the spot with protectedcontent, so the tests hold for
 * whatever keys the build carries. Captured log lines show which pair opened a text. Loading comes
 * last, first on temporary files and then on the built-in resource.
 */
#include "ConfigTestUtil.h"

#include "config/AssetDecoder.h"
#include "config/ProtectedContent.h"
#include "util/Log.h"

#include <QTemporaryDir>

using namespace tamsel;

namespace {

// Compared as whole log lines. The first one is a prefix, to which a case adds the length of the
// result.
const QString kBuildKeyOpened = QStringLiteral("[AssetDecoder] ✅ 解密成功，结果长度=");
const QString kFallingBack = QStringLiteral("[AssetDecoder] 🔄 自定义 key 解密失败，回退尝试默认 key...");
const QString kFallbackOpened = QStringLiteral("[AssetDecoder] ✅ 使用默认 key 解密成功");
const QString kNeitherOpened = QStringLiteral("[AssetDecoder] ❌ 所有 key 都无法解密，返回原内容");

}  // namespace

// A YAML key at the start counts only together with its colon: "port: 7890" is plain, "ports: 1"
// is not. Empty text counts as plain.
TEST(AssetDecoder, LooksPlain)
{
    const std::pair<const char *, bool> cases[] = {
        {"", true},
        {"{\"a\":1}", true},
        {"[1]", true},
        {"<!DOCTYPE html>", true},
        {"# rules", true},
        {"---\na: 1", true},
        {"proxies:\n", true},
        {"mixed-port: 7890", true},
        {"port: 7890", true},
        {"dns:", true},
        {"rules:", true},
        {"ports: 1", false},
        {"U2FsdGVk", false},
        // The caller trims first.
        {" {", false},
    };
    for (const auto &[text, plain] : cases)
        EXPECT_EQ(AssetDecoder::looksPlain(QString::fromUtf8(text)), plain) << text;
}

TEST(AssetDecoder, DecodeKeepsPlainTextAsItIsAndRestoresTheRest)
{
    // The trailing spaces, blank lines and tab would expose any trimming of plain text.
    const QString yaml = QStringLiteral("proxies:\n  - name: a  \n\n  \t");
    const QString sealedText = protectedcontent::seal(QStringLiteral("规则 rules"), protectedcontent::primaryKeys());
    const QString sealedFallback =
        protectedcontent::seal(QStringLiteral("<p>page</p>"), protectedcontent::fallbackKeys());
    const QString unreadable = QStringLiteral("bm90IHNlYWxlZCBhdCBhbGw=");
    struct Case {
        const char *name;
        QString input;
        QString expected;
        QStringList logged;
    };
    // The logged length counts QString characters: "规则 rules" gives 2 + 1 + 5 = 8, while its UTF-8
    // form has 12 bytes. When both pairs fail, the trimmed text comes back, so the blanks around
    // the input are lost.
    const Case cases[] = {
        {"YAML byte for byte", yaml, yaml, {}},
        {"HTML by its first character",
         QStringLiteral("<!DOCTYPE html>\n<html></html>\n"),
         QStringLiteral("<!DOCTYPE html>\n<html></html>\n"),
         {}},
        {"leading blank line kept", QStringLiteral("\n{\"a\": 1}\n"), QStringLiteral("\n{\"a\": 1}\n"), {}},
        {"build key pair",
         QStringLiteral("\n  ") + sealedText + QStringLiteral("\n"),
         QStringLiteral("规则 rules"),
         {kBuildKeyOpened + QStringLiteral("8")}},
        {"fallback key pair", sealedFallback, QStringLiteral("<p>page</p>"), {kFallingBack, kFallbackOpened}},
        {"neither pair: trimmed",
         QStringLiteral("  ") + unreadable + QStringLiteral(" \n"),
         unreadable,
         {kFallingBack, kNeitherOpened}},
        {"not even Base64", QStringLiteral("%%%"), QStringLiteral("%%%"), {kFallingBack, kNeitherOpened}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(AssetDecoder::decode(c.input), c.expected);
        EXPECT_EQ(log.lines(), c.logged);
    }
}

TEST(AssetDecoder, LoadAssetReadsFilesAndResources)
{
    QTemporaryDir dir;
    const QString plainPath = dir.filePath(QStringLiteral("r.yaml"));
    testutil::writeFile(plainPath, QByteArray("port: 7890\n"));
    EXPECT_EQ(testutil::runSync(AssetDecoder::loadAsset(plainPath)), "port: 7890\n");

    const QString sealedPath = dir.filePath(QStringLiteral("b.dat"));
    testutil::writeFile(
        sealedPath,
        protectedcontent::seal(QStringLiteral("<html>客服</html>"), protectedcontent::primaryKeys()).toLatin1());
    EXPECT_EQ(testutil::runSync(AssetDecoder::loadAsset(sealedPath)), "<html>客服</html>");

    // A directory exists but cannot be read as a file, so it has to fail in the same way as a
    // missing path.
    for (const QString &bad : {dir.filePath(QStringLiteral("missing.dat")), dir.path()}) {
        SCOPED_TRACE(bad.toStdString());
        try {
            testutil::runSync(AssetDecoder::loadAsset(bad));
            // Without this line a load that throws nothing would pass unnoticed.
            ADD_FAILURE() << "expected an error";
        } catch (const std::exception &e) {
            EXPECT_TRUE(errorText(e).startsWith("Unable to load asset: " + bad)) << e.what();
        }
    }
    const QString notText = dir.filePath(QStringLiteral("bytes.dat"));
    // The explicit length keeps the final zero byte in the array. 0xff never occurs in UTF-8.
    testutil::writeFile(notText, QByteArray("\xff\xfe\x00", 3));
    EXPECT_THROW(testutil::runSync(AssetDecoder::loadAsset(notText)), std::runtime_error);

    // The shipped configuration asset is its source file, sealed with the build's key pair.
    const QString stored = AssetDecoder::readText(QStringLiteral(":/assets/data/c.dat"));
    const QByteArray source = testutil::readFile(QStringLiteral(TAMSEL_CONFIG_ASSET_SOURCE));
    // Stops on an empty source, since comparing empty with empty would prove nothing.
    ASSERT_FALSE(source.isEmpty());
    EXPECT_FALSE(AssetDecoder::looksPlain(stored.trimmed()));
    // Opened with the primary pair alone first: loadAsset can also succeed through the fallback
    // pair, which would hide a resource sealed with the wrong keys.
    EXPECT_EQ(protectedcontent::tryDecrypt(stored, protectedcontent::primaryKeys()), QString::fromUtf8(source));
    EXPECT_EQ(testutil::runSync(AssetDecoder::loadAsset(QStringLiteral(":/assets/data/c.dat"))),
              QString::fromUtf8(source));
}
