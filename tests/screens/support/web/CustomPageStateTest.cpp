// The custom page's file: the template with the bridge data, written
// owner-only under a unique name in the application's own folder, and gone
// when the page closes.
#include "screens/support/web/CustomPageState.h"
#include "config/AppConfigService.h"
#include "config/AssetDecoder.h"
#include "l10n/LookupS.h"
#include "platform/AppFolders.h"
#include "platform/RecordingUrlLauncher.h"
#include "shell/Navigator.h"
#include "shell/RecordingUiHost.h"
#include "support/CustomerServiceData.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

// Declaration order matters here. folders is built from dir's path and context from the members
// above it, so each has to exist before the line that uses it. Destruction runs the other way, so
// the temporary directory goes last.
struct PageEnv {
    QTemporaryDir dir;
    FixedAppFolders folders{dir.path()};
    AppConfigService config;
    Navigator navigator{nullptr};
    RecordingUrlLauncher launcher;
    RecordingUiHost ui;
    SupportScreenContext context{SupportScreenContext::Services{
        config, navigator, launcher, ui, folders,
        []() -> const S & { return lookupS(QStringLiteral("zh"), QStringLiteral("CN")); }, [] { return false; }}};
};

}  // namespace

TEST(CustomPage, TheShippedTemplateHasAHeadForTheBridge)
{
    const QString text = testutil::runSync(AssetDecoder::loadAsset(CustomPageState::kTemplateAsset));
    EXPECT_TRUE(text.contains(QStringLiteral("</head>")));
    EXPECT_TRUE(text.contains(QStringLiteral("window.BRIDGE_DATA")));
}

TEST(CustomPage, TheFileIsOwnerOnlyUniqueAndGoesWithThePage)
{
    PageEnv env;
    const QString bridge = CustomerServiceData::bridgeData(QStringLiteral("<p>hi</p>"), false, std::nullopt);
    // Declared outside the block so that it can still be checked once the page has been destroyed.
    QString path;
    {
        CustomPageState page;
        page.setBridgeData(bridge);
        page.start(env.context);
        // The address may be filled in after start() returns, so it is polled. Without one there
        // is no file to inspect, which is why this stops the test.
        ASSERT_TRUE(testutil::waitUntil([&] { return !page.url().isEmpty(); }));
        path = page.filePath();
        EXPECT_EQ(QUrl(page.url()).toLocalFile(), path);
        EXPECT_TRUE(page.url().startsWith(QStringLiteral("file:///")));
        EXPECT_FALSE(page.url().startsWith(QStringLiteral("file:////")));
        const QFileInfo info(path);
        EXPECT_TRUE(info.exists());
        EXPECT_EQ(info.absolutePath(), CustomPageState::folderIn(env.folders.appSupportDir()));
        EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".html")));
        EXPECT_NE(info.fileName(), QStringLiteral("vorla_customer_service.html"));
        // In Qt's permission bits the last two hex digits are group and others. A file of mode
        // 0600 reads 0x6600 and leaves 0 under this mask; mode 0644 reads 0x6644 and would leave
        // 0x44. The folder is held to the same rule on the next line.
        EXPECT_EQ(info.permissions() & 0x0077, QFileDevice::Permissions());
        EXPECT_EQ(QFileInfo(info.absolutePath()).permissions() & 0x0077, QFileDevice::Permissions());
        const QString html = QString::fromUtf8(testutil::readFile(path));
        // The data has to appear unchanged between the quotes, and the script directly before the
        // closing head tag, so that it runs before anything in the body.
        EXPECT_TRUE(html.contains(QStringLiteral("<script>window.BRIDGE_DATA = \"") + bridge
                                  + QStringLiteral("\";</script></head>")));
        EXPECT_TRUE(env.ui.toasts().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(path));

    // Two pages never share a file.
    const QString folder = CustomPageState::folderIn(env.folders.appSupportDir());
    // These files belong to no page object, so the test deletes them itself.
    const QString a = CustomPageState::writePageFile(folder, QStringLiteral("a"));
    const QString b = CustomPageState::writePageFile(folder, QStringLiteral("b"));
    EXPECT_NE(a, b);
    QFile::remove(a);
    QFile::remove(b);
}

TEST(CustomPage, TheFilesOfAnEarlierRunAreRemovedAndNothingElse)
{
    PageEnv env;
    const QString folder = CustomPageState::folderIn(env.folders.appSupportDir());
    // Nothing has been written yet: an empty or absent folder counts as 0 removed.
    EXPECT_EQ(CustomPageState::removeLeftFiles(folder), 0);
    const QString a = CustomPageState::writePageFile(folder, QStringLiteral("a"));
    const QString b = CustomPageState::writePageFile(folder, QStringLiteral("b"));
    const QString other = folder + QStringLiteral("/notes.txt");
    testutil::writeFile(other, "kept");
    // Three files are in the folder, but only the two from writePageFile count and go. The notes
    // file shows that the clean-up picks its files and does not empty the folder.
    EXPECT_EQ(CustomPageState::removeLeftFiles(folder), 2);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_TRUE(QFile::exists(other));
}
