#pragma once

#include "desktop/PrivateTempFolder.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace tamsel {

// The tray's two icon files, made from the application icon: in colour while
// the connection runs, in grey otherwise. Each is made once and handed out by
// path while its file stays in place. Nothing here throws.
class TrayIconImages {
public:
    static QString defaultAssetPath() { return QStringLiteral(":/assets/images/icon/app_icon.png"); }
    static QString colourFileName() { return QStringLiteral("tray_icon.ico"); }
    static QString greyFileName() { return QStringLiteral("tray_icon_gray.ico"); }
    static constexpr int kSize = 256;

    explicit TrayIconImages(PrivateTempFolder folder, QString assetPath = defaultAssetPath());

    // The colour icon file, or the asset itself when no file could be made.
    QString buildColourIcon();
    // The grey icon file; nothing when it cannot be made (the tray then shows colour).
    std::optional<QString> buildGreyIcon();
    // A freshly written colour icon file; nothing on failure.
    std::optional<QString> buildIco();

    QString assetPath() const { return m_assetPath; }
    // How many icon files this object has written: a cached answer writes none.
    int filesWritten() const { return m_filesWritten; }

    // An icon file holding one 256 × 256 PNG image.
    static QByteArray icoFromPng(const QByteArray &png);
    // BT.601 luma in every colour channel, alpha × 0.6.
    static QImage greyImage(const QImage &image);
    // Resized to 256 × 256.
    static QImage iconSized(const QImage &image);

private:
    std::optional<QImage> loadAsset(bool logSize) const;
    std::optional<QString> writeIcon(const QImage &image, const QString &fileName, QString *error);

    PrivateTempFolder m_folder;
    QString m_assetPath;
    std::optional<QString> m_colourIconPath;
    std::optional<QString> m_greyIconPath;
    int m_filesWritten = 0;
};

}  // namespace tamsel
