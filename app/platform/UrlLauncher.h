#pragma once

#include <QObject>
#include <QString>

namespace tamsel {

// Everything the application hands to the desktop (browser, mail, Telegram)
// goes through here, so that no page opens an address on its own.
class UrlLauncher : public QObject {
    Q_OBJECT
public:
    explicit UrlLauncher(QObject *parent = nullptr) : QObject(parent) {}

    // Only web, mail and Telegram addresses leave the application; anything
    // else (file:, javascript:, a custom handler, no address at all) does not.
    static bool isOpenable(const QString &url);

    Q_INVOKABLE virtual bool canOpen(const QString &url) const { return isOpenable(url); }
    // Hands the address to the desktop; false when it cannot be opened or the
    // desktop refused it. An address canOpen rejects starts nothing.
    Q_INVOKABLE virtual bool open(const QString &url) = 0;
};

// The desktop's own opener.
class DesktopUrlLauncher final : public UrlLauncher {
    Q_OBJECT
public:
    using UrlLauncher::UrlLauncher;
    bool open(const QString &url) override;
};

}  // namespace tamsel
