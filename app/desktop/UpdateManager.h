#pragma once

#include "util/Lifetime.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QNetworkReply;

namespace tamsel {

class SignatureCheck;
class SystemCommands;

// What the update manager works through; all outlive it.
struct UpdateManagerDeps {
    SystemCommands &commands;
    const SignatureCheck &signatures;
    // The application's User-Agent, read once at the first download (start-up builds it).
    std::function<QString()> userAgent;
    // Trusted beside the system's certificates.
    QList<QSslCertificate> extraCertificates = {};
    // The user's Downloads folder, "" for none; the platform's when unset.
    std::function<QString()> downloadsFolder = {};
};

// How a download ended: a path only when every check passed.
struct UpdateDownload {
    std::optional<QString> path;
    // "digest" (the offer's SHA-256 matched) or "signature" (length, PE header and signature checked).
    QString verified;
    // The check that refused the file: "digest", "scheme", "length", "pe" or "signature"; "" for none.
    QString refused;
    // Why it failed, for the log.
    QString error;
};

// Downloads the offered installer, checks it before anything can run it, shows
// it in Explorer and starts it. The installer is only ever fetched over https
// (redirects included) and is written to its name only after the checks.
class UpdateManager : public QObject {
    Q_OBJECT
public:
    using Progress = std::function<void(double)>;

    explicit UpdateManager(UpdateManagerDeps deps, QObject *parent = nullptr);
    ~UpdateManager() override;

    // Never fails; `onProgress` gets received / total while the total is known.
    QCoro::Task<UpdateDownload> downloadUpdate(QString url, Progress onProgress);
    // The percent-decoded last path segment; "update.exe" for none or one that is not a plain name.
    static QString fileNameFromUrl(const QString &url);
    // The user's Downloads folder when it exists, else the temporary folder.
    QString downloadDirectory() const;
    // Explorer with "/select,<path with backslashes>"; true for its exit code 0 or 1.
    QCoro::Task<bool> revealInExplorer(QString path);
    // Starts the installer as itself; true when it started.
    QCoro::Task<bool> installUpdate(QString path);

    // The "sha256=<64 hex>" of a URL's fragment: none without one, "" for a malformed one.
    static std::optional<QString> digestOf(const QString &url);
    // "MZ", and "PE\0\0" at the offset stored at 0x3C, both inside the file.
    static bool hasPeHeader(const QString &path);

    int inFlight() const { return int(m_inFlight.size()); }
    QNetworkAccessManager &network() { return m_network; }

private:
    UpdateManagerDeps m_deps;
    QNetworkAccessManager m_network;
    std::optional<QString> m_userAgent;
    QSet<QNetworkReply *> m_inFlight;
    Lifetime m_life;
};

}  // namespace tamsel
