/*
 * Covers the builder that wraps a PNG asset as icon files, one in colour and one in grey. The
 * tests follow the data both ways: pixels are encoded to a PNG, written as an asset, built into an
 * icon in a private folder, then read back and decoded. The fixture gives each test its own
 * temporary directory, and the icon object counts the files it writes, which is how reuse and
 * repair are told apart. The last tests cover the two failure results, the asset path for the
 * colour icon and no value for the grey one.
 */
#include "DesktopTestUtil.h"

#include "desktop/PrivateTempFolder.h"
#include "desktop/TrayIconImages.h"
#include "util/Log.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;
using desktoptest::filesIn;

namespace {

// Encodes in memory, so the result can be passed straight to icoFromPng or written to disk as an
// asset.
QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QImage filled(QSize size, QColor colour)
{
    // ARGB32 stores alpha unmultiplied, so a colour such as (0, 0, 255, 100) keeps its blue of 255
    // instead of being scaled by its alpha.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The image inside an icon file, after checking the header around it.
QImage iconImage(const QByteArray &ico)
{
    // 22 bytes is the smallest header for one image: a 6-byte directory and one 16-byte entry.
    // EXPECT only records a failure, so the return below is what keeps the reads inside the array.
    EXPECT_GE(ico.size(), 22);
    if (ico.size() < 22)
        return {};
    // Icon fields are little-endian whatever the host is. These readers check no bounds and rely
    // on the size check above.
    const auto le16 = [&](int at) { return qFromLittleEndian<quint16>(ico.constData() + at); };
    const auto le32 = [&](int at) { return qFromLittleEndian<quint32>(ico.constData() + at); };
    // The directory: a reserved zero, type 1 for an icon, and a count of one image.
    EXPECT_EQ(le16(0), 0);
    EXPECT_EQ(le16(2), 1);
    EXPECT_EQ(le16(4), 1);
    // Width and height take one byte each, and the format uses 0 for 256. The other two bytes are
    // the palette size and a reserved zero.
    EXPECT_EQ(ico.mid(6, 4), QByteArray(4, '\0'));
    EXPECT_EQ(le16(10), 1);
    EXPECT_EQ(le16(12), 32);
    // The stored length plus the header must equal the file size, so nothing follows the PNG; its
    // offset of 22 puts it directly after the header.
    EXPECT_EQ(qsizetype(le32(14)) + 22, ico.size());
    EXPECT_EQ(le32(18), 22u);
    // Bytes that do not decode give a null image, which then fails the size check.
    const QImage image = QImage::fromData(ico.mid(22));
    EXPECT_EQ(image.size(), QSize(256, 256));
    return image;
}

class TrayIconImagesTest : public ::testing::Test {
protected:
    // Must stay above folder, whose initialiser reads dir.path(): members are initialised in the
    // order they are declared.
    QTemporaryDir dir;
    const QString folder = PrivateTempFolder::locate(QString(), dir.path());

    // The path is the same on every call, so a test works with one asset at a time.
    QString asset(const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("asset.png"));
        writeFile(path, bytes);
        return path;
    }
};

TEST_F(TrayIconImagesTest, IconFileIsTheHeaderAndOnePng)
{
    // icoFromPng does not scale: even 300 × 120 and 16 × 16 images come back byte for byte after
    // the header. Reaching 256 × 256 is the work of the build methods.
    for (const QSize size : {QSize(256, 256), QSize(300, 120), QSize(16, 16)}) {
        const QByteArray png = pngOf(filled(size, Qt::blue));
        const QByteArray ico = TrayIconImages::icoFromPng(png);
        EXPECT_EQ(ico.size(), 22 + png.size());
        EXPECT_EQ(qFromLittleEndian<quint32>(ico.constData() + 14), quint32(png.size()));
        EXPECT_EQ(ico.mid(22), png);
    }
    // The shipped icon becomes a 256 × 256 colour icon.
    TrayIconImages images{PrivateTempFolder(folder)};
    const QImage shipped(TrayIconImages::defaultAssetPath());
    ASSERT_FALSE(shipped.isNull());
    // With both sides at least 256, the asset is never enlarged to fill the icon.
    EXPECT_GE(shipped.width(), 256);
    EXPECT_GE(shipped.height(), 256);
    // A failed build would return the asset path, so the comparison with the folder also proves
    // that the icon was made.
    const QString path = images.buildColourIcon();
    EXPECT_EQ(path, folder + QStringLiteral("/tray_icon.ico"));
    iconImage(readFile(path));
}

TEST_F(TrayIconImagesTest, GreyIsLumaWithSixTenthsOfTheAlpha)
{
    // Luma is 0.299 R + 0.587 G + 0.114 B: red gives 0.299 × 255 = 76 and blue 0.114 × 255 = 29.
    // Alpha is scaled separately, 255 to 153 and 100 to 60, and does not darken the grey.
    const struct {
        QColor in;
        QRgb out;
    } cases[] = {
        {QColor(255, 255, 255), qRgba(255, 255, 255, 153)},
        {QColor(255, 0, 0), qRgba(76, 76, 76, 153)},
        {QColor(0, 0, 255, 100), qRgba(29, 29, 29, 60)},
        {QColor(0, 0, 0, 0), qRgba(0, 0, 0, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in.name(QColor::HexArgb).toStdString());
        EXPECT_EQ(TrayIconImages::greyImage(filled({4, 4}, c.in)).pixel(1, 1), c.out);
        // Through the file, from an asset of another size.
        TrayIconImages images(PrivateTempFolder(folder), asset(pngOf(filled({300, 300}, c.in))));
        // The folder still holds the grey icon of the case before, under the same name. A new
        // object must write its own, or this case would read the earlier colour.
        const std::optional<QString> path = images.buildGreyIcon();
        ASSERT_EQ(path, folder + QStringLiteral("/tray_icon_gray.ico"));
        const QImage image = iconImage(readFile(*path)).convertToFormat(QImage::Format_ARGB32);
        // A fully transparent pixel has no colour worth comparing, so only its alpha is checked.
        // The sample is taken at the centre, away from any edge effects of scaling.
        if (qAlpha(c.out) > 0)
            EXPECT_EQ(image.pixel(128, 128), c.out);
        else
            EXPECT_EQ(qAlpha(image.pixel(128, 128)), 0);
    }
}

TEST_F(TrayIconImagesTest, FilesAreMadeOnceWhileTheyStayInPlace)
{
    TrayIconImages images(PrivateTempFolder(folder), asset(pngOf(filled({256, 256}, Qt::green))));
    const QString colour = images.buildColourIcon();
    const std::optional<QString> grey = images.buildGreyIcon();
    // Stops here if there is no grey icon, because the cases below dereference it.
    ASSERT_TRUE(grey);
    EXPECT_EQ(images.filesWritten(), 2);
    EXPECT_EQ(images.buildColourIcon(), colour);
    EXPECT_EQ(images.buildGreyIcon(), grey);
    EXPECT_EQ(images.filesWritten(), 2);

    // The cases share one images object, and writes is how many files the next pair of builds may
    // add. The emptied colour file is never repaired, so that case comes last.
    const struct {
        const char *name;
        std::function<void()> spoil;
        int writes;
    } cases[] = {
        {"grey deleted", [&] { QFile::remove(*grey); }, 1},
        {"grey emptied", [&] { QFile(*grey).resize(0); }, 1},
        {"colour deleted", [&] { QFile::remove(colour); }, 1},
        // The colour file is only looked for, as the tray only needs a path.
        {"colour emptied", [&] { QFile(colour).resize(0); }, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        const int before = images.filesWritten();
        EXPECT_EQ(images.buildColourIcon(), colour);
        EXPECT_EQ(images.buildGreyIcon(), grey);
        EXPECT_EQ(images.filesWritten() - before, c.writes);
        // Emptying the grey file costs one write, so its size counts as well as its presence.
        EXPECT_GT(QFile(*grey).size(), 0);
    }
    // Written whole: nothing beside the two files.
    EXPECT_EQ(filesIn(folder), (QStringList{QStringLiteral("tray_icon.ico"), QStringLiteral("tray_icon_gray.ico")}));
}

TEST_F(TrayIconImagesTest, UndecodableAssetGivesTheAssetPath)
{
    for (const QByteArray &bytes : {QByteArray("not a png"), QByteArray()}) {
        const QString path = asset(bytes);
        // A new object for each input, so filesWritten() starts from zero.
        TrayIconImages images(PrivateTempFolder(folder), path);
        LogCapture log;
        EXPECT_EQ(images.buildColourIcon(), path);
        // The grey icon has no substitute: the caller gets no value, where the colour icon falls
        // back to the asset path.
        EXPECT_EQ(images.buildGreyIcon(), std::nullopt);
        EXPECT_TRUE(log.contains(QStringLiteral("[TrayService] 🖼️ 解码结果: null")));
        EXPECT_TRUE(log.contains(QStringLiteral("[TrayService] ⚠️ ICO 生成失败，使用原始 PNG")));
        EXPECT_TRUE(log.contains(QStringLiteral("[TrayService] 图像解码失败")));
        // Not cached: the next call tries again.
        EXPECT_EQ(images.buildColourIcon(), path);
        // Two colour attempts give two lines; the grey attempt between them does not log this one.
        EXPECT_EQ(log.count(QStringLiteral("开始生成 Windows ICO 图标")), 2);
        EXPECT_EQ(images.filesWritten(), 0);
        EXPECT_TRUE(filesIn(folder).isEmpty());
    }
    // The asset path is returned even when no file exists there.
    TrayIconImages missing(PrivateTempFolder(folder), dir.filePath(QStringLiteral("none.png")));
    EXPECT_EQ(missing.buildColourIcon(), dir.filePath(QStringLiteral("none.png")));
}

TEST_F(TrayIconImagesTest, UnwritableFolderGivesTheAssetPath)
{
    // The asset is a valid PNG, so the failures below come from the folder and not from decoding.
    const QString path = asset(pngOf(filled({256, 256}, Qt::red)));
    TrayIconImages images(PrivateTempFolder(dir.filePath(QStringLiteral("no/such"))), path);
    LogCapture log;
    EXPECT_EQ(images.buildColourIcon(), path);
    EXPECT_EQ(images.buildGreyIcon(), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[TrayService] 生成 ICO 图标失败: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("[TrayService] 生成灰度图标失败: ")));
}

}  // namespace
