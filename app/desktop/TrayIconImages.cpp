/*
 * Turns the application icon into icon files on disk and remembers where they are. Both variants
 * take the same path: loadAsset() decodes the picture, iconSized() brings it to the fixed size,
 * and writeIcon() encodes it as PNG, wraps it with icoFromPng() and stores it through the private
 * folder. The grey one passes through greyImage() in between. Failures travel up as an empty
 * optional and end up in the log.
 */
#include "desktop/TrayIconImages.h"

#include "util/Log.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace tamsel {
namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[TrayService] ") + text);
}

int channelCount(const QImage &image)
{
    const int colours = image.isGrayscale() ? 1 : 3;
    return colours + (image.hasAlphaChannel() ? 1 : 0);
}

void appendLe16(QByteArray &bytes, quint16 value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    bytes.append(raw, 2);
}

void appendLe32(QByteArray &bytes, quint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

}  // namespace

TrayIconImages::TrayIconImages(PrivateTempFolder folder, QString assetPath)
    : m_folder(std::move(folder)), m_assetPath(std::move(assetPath))
{}

QByteArray TrayIconImages::icoFromPng(const QByteArray &png)
{
    // 6 bytes of file header (three 16-bit fields) and 16 for the single image entry (four single
    // bytes, two 16-bit and two 32-bit fields). The PNG follows at once, so the same number is
    // also its offset, written last. A field added or dropped must change it too.
    constexpr quint32 kHeaderSize = 22;
    QByteArray bytes;
    bytes.reserve(int(kHeaderSize) + png.size());
    appendLe16(bytes, 0);                   // reserved
    appendLe16(bytes, 1);                   // an icon
    appendLe16(bytes, 1);                   // one image
    bytes.append(char(0)).append(char(0));  // 0 × 0 stands for 256 × 256
    bytes.append(char(0)).append(char(0));  // no palette, reserved
    appendLe16(bytes, 1);                   // colour planes
    appendLe16(bytes, 32);                  // bits per pixel
    appendLe32(bytes, quint32(png.size()));
    appendLe32(bytes, kHeaderSize);
    return bytes + png;
}

QImage TrayIconImages::greyImage(const QImage &image)
{
    // This format keeps colour apart from alpha, so the weights below work on the true channel
    // values. The result may share its pixels with the input until scanLine() detaches it, which
    // leaves the caller's image as it was.
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb p = line[x];
            // Red 200, green 100, blue 50 give 59.8 + 58.7 + 5.7 = 124.2, so 124 in each channel;
            // an alpha of 255 becomes 153.
            const int luma = std::clamp(qRound(0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p)), 0, 255);
            line[x] = qRgba(luma, luma, luma, qRound(qAlpha(p) * 0.6));
        }
    }
    return grey;
}

std::optional<QImage> TrayIconImages::loadAsset(bool logSize) const
{
    QFile file(m_assetPath);
    // A file that cannot be opened gives empty bytes, which fail to decode below: unreadable and
    // broken assets end in the same empty answer.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (logSize)
        log(QStringLiteral("📦 原始 PNG 数据大小: %1 bytes").arg(bytes.size()));
    const QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return std::nullopt;
    return image;
}

QImage TrayIconImages::iconSized(const QImage &image)
{
    if (image.size() == QSize(kSize, kSize))
        return image;
    // The exact size matters because icoFromPng() declares 256 × 256 whatever the PNG holds. A
    // picture that is not square is stretched.
    return image.scaled(kSize, kSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<QString> TrayIconImages::writeIcon(const QImage &image, const QString &fileName, QString *error)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Here `error` is written without a null check, so callers must pass a string.
    if (!image.save(&buffer, "PNG")) {
        *error = QStringLiteral("PNG encoding failed");
        return std::nullopt;
    }
    const std::optional<QString> path = m_folder.write(fileName, icoFromPng(png), error);
    if (path)
        ++m_filesWritten;
    return path;
}

std::optional<QString> TrayIconImages::buildIco()
{
    log(QStringLiteral("🎨 开始生成 Windows ICO 图标..."));
    const std::optional<QImage> image = loadAsset(true);
    log(QStringLiteral("🖼️ 解码结果: ")
        + (image
               ? QStringLiteral("%1x%2, channels=%3").arg(image->width()).arg(image->height()).arg(channelCount(*image))
               : QStringLiteral("null")));
    if (!image)
        return std::nullopt;
    QString error;
    const std::optional<QString> path = writeIcon(iconSized(*image), colourFileName(), &error);
    if (!path) {
        log(QStringLiteral("生成 ICO 图标失败: ") + error);
        return std::nullopt;
    }
    log(QStringLiteral("生成 Windows ICO 图标: ") + *path);
    return path;
}

QString TrayIconImages::buildColourIcon()
{
    // A remembered path counts only while its file exists, so a deleted icon is made again on the
    // next call.
    if (m_colourIconPath && QFileInfo::exists(*m_colourIconPath))
        return *m_colourIconPath;
    // A failure leaves the member empty, so the asset path is never remembered and the next call
    // tries the file again.
    m_colourIconPath = buildIco();
    if (!m_colourIconPath) {
        log(QStringLiteral("⚠️ ICO 生成失败，使用原始 PNG"));
        return m_assetPath;
    }
    return *m_colourIconPath;
}

std::optional<QString> TrayIconImages::buildGreyIcon()
{
    if (m_greyIconPath) {
        const QFileInfo file(*m_greyIconPath);
        // An empty file is treated like a missing one: the path is forgotten and the icon made
        // anew.
        if (file.exists() && file.size() > 0)
            return m_greyIconPath;
        m_greyIconPath.reset();
    }
    log(QStringLiteral("生成灰度图标..."));
    const std::optional<QImage> image = loadAsset(false);
    if (!image) {
        log(QStringLiteral("图像解码失败"));
        return std::nullopt;
    }
    QString error;
    // Sized first: greying after the resize keeps exact values where the
    // resampling's premultiplied alpha would round them.
    m_greyIconPath = writeIcon(greyImage(iconSized(*image)), greyFileName(), &error);
    if (!m_greyIconPath) {
        log(QStringLiteral("生成灰度图标失败: ") + error);
        return std::nullopt;
    }
    log(QStringLiteral("灰度图标生成完成: ") + *m_greyIconPath);
    return m_greyIconPath;
}

}  // namespace tamsel
