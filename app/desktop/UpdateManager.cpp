/*
 * Fetches an installer over https, checks it and copies it to its final name, from where it can be
 * revealed or started. downloadUpdate is one coroutine: it first settles what the URL alone can
 * decide, then streams the body into a Transfer that hashes while it writes, and last checks the
 * finished bytes and copies them out. A failure comes back as an UpdateDownload with an error and
 * no path. The set of running replies and the lifetime object let the destructor stop downloads
 * that still wait.
 */
#include "desktop/UpdateManager.h"

#include "platform/SignatureCheck.h"
#include "platform/SystemCommands.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace tamsel {
namespace {

const QString kFallbackName = QStringLiteral("update.exe");
const QString kHttps = QStringLiteral("https");
constexpr int kStallTimeoutMs = 30'000;

// `refused` is filled only when a check turned the file down; a network or disk failure leaves it
// empty and sets just the error.
UpdateDownload failed(QString error, QString refused = {})
{
    appLog(QStringLiteral("[UpdateManager] Download failed: ") + error);
    UpdateDownload result;
    result.error = std::move(error);
    result.refused = std::move(refused);
    return result;
}

UpdateDownload closing()
{
    UpdateDownload result;
    result.error = u"the update manager is closing"_s;
    return result;
}

QString lengthText(const QVariant &length)
{
    return length.isValid() ? length.toString() : u"missing"_s;
}

QString signatureFailure(SignatureVerdict verdict)
{
    return verdict == SignatureVerdict::failed ? u"refused: the signature check failed"_s
                                               : u"refused: the program is not signed"_s;
}

// Runs on the decoded name, so a separator hidden behind percent-encoding is caught too. The colon
// is barred because Windows reads it as a drive or stream mark.
bool isPlainName(const QString &name)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// The body of one download, written to a private file beside the target.
struct Transfer {
    QTemporaryFile file;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 received = 0;
    QString refused;
    QString failure;

    // Once a failure is set, later chunks are still read from the reply but dropped, so the first
    // failure is the one reported.
    void take(QNetworkReply *reply)
    {
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || !failure.isEmpty())
            return;
        received += chunk.size();
        hash.addData(chunk);
        if (file.write(chunk) != chunk.size())
            failure = QStringLiteral("cannot write the download: ") + file.errorString();
    }
};

}  // namespace

UpdateManager::UpdateManager(UpdateManagerDeps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
    // Straight to the release host: never through a system proxy or our own core.
    m_network.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

UpdateManager::~UpdateManager()
{
    // The lifetime ends before the aborts, so a download they wake finds its watch dead and leaves
    // the members alone. The loop runs over a copy, which keeps it independent of changes to
    // m_inFlight.
    m_life.end();
    for (QNetworkReply *reply : QSet<QNetworkReply *>(m_inFlight))
        reply->abort();
}

QString UpdateManager::fileNameFromUrl(const QString &url)
{
    // The path stays encoded until it is split: "/a%2Fb.exe" has the last segment "a%2Fb.exe",
    // which decodes to "a/b.exe" and so gives the fallback name. "/app%201.exe" gives "app 1.exe".
    const QString path = QUrl(url).path(QUrl::FullyEncoded);
    const QString segment = path.section(u'/', -1);
    const QString name = QUrl::fromPercentEncoding(segment.toUtf8());
    return isPlainName(name) ? name : kFallbackName;
}

std::optional<QString> UpdateManager::digestOf(const QString &url)
{
    const QString fragment = QUrl(url).fragment(QUrl::FullyDecoded);
    static const QString prefix = QStringLiteral("sha256=");
    if (!fragment.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QString digest = fragment.mid(prefix.size());
    // Lower case matters because downloadUpdate compares this with the output of toHex, which is
    // lower case. The empty string marks a malformed digest, which must stay distinct from having
    // none.
    return hex.match(digest).hasMatch() ? digest.toLower() : QString();
}

bool UpdateManager::hasPeHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(0x40);
    if (head.size() < 0x40 || !head.startsWith("MZ"))
        return false;
    // The offset is stored little-endian: bytes 80 00 00 00 give 128, so the file must hold at
    // least 132 bytes. Widening to qint64 before the shifts keeps a high top byte from turning the
    // offset negative.
    const auto *b = reinterpret_cast<const uchar *>(head.constData()) + 0x3C;
    const qint64 offset = qint64(b[0]) | (qint64(b[1]) << 8) | (qint64(b[2]) << 16) | (qint64(b[3]) << 24);
    if (offset + 4 > file.size() || !file.seek(offset))
        return false;
    const QByteArray signature = file.read(4);
    return signature.size() == 4 && std::memcmp(signature.constData(), "PE\0\0", 4) == 0;
}

QString UpdateManager::downloadDirectory() const
{
    const QString downloads = m_deps.downloadsFolder
                                  ? m_deps.downloadsFolder()
                                  : QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::tempPath();
}

QCoro::Task<UpdateDownload> UpdateManager::downloadUpdate(QString url, Progress onProgress)
{
    if (url.isEmpty())
        co_return failed(QStringLiteral("Download URL is empty"));
    const QUrl source(url);
    if (!source.isValid() || source.scheme() != kHttps)
        co_return failed(QStringLiteral("refused: the download is not https"), QStringLiteral("scheme"));
    const std::optional<QString> digest = digestOf(url);
    // A malformed digest ends the download here instead of falling through to the checks meant for
    // offers without one.
    if (digest && digest->isEmpty())
        co_return failed(QStringLiteral("refused: the sha256 fragment is not 64 hex digits"), QStringLiteral("digest"));

    const QString folder = downloadDirectory();
    const QString target = QDir(folder).filePath(fileNameFromUrl(url));
    // The fragment carries the digest; it is never sent.
    QUrl fetched = source.adjusted(QUrl::RemoveFragment);
    appLog(QStringLiteral("[UpdateManager] Download URL: ") + fetched.toString());
    appLog(QStringLiteral("[UpdateManager] Downloading to: ") + target);

    auto transfer = std::make_shared<Transfer>();
    // The partial file goes with the download, however it ends: the reply's
    // handlers keep the transfer until the reply itself is gone.
    struct RemovePartial {
        std::shared_ptr<Transfer> transfer;
        ~RemovePartial() { transfer->file.remove(); }
    } removePartial{transfer};
    transfer->file.setFileTemplate(QDir(folder).filePath(QStringLiteral(".update-XXXXXX.part")));
    if (!transfer->file.open())
        co_return failed(QStringLiteral("cannot create a file in ") + folder + QStringLiteral(": ")
                         + transfer->file.errorString());

    QNetworkRequest request(fetched);
    // The answer is kept even when it is empty, so the callback is asked at most once.
    if (!m_userAgent)
        m_userAgent = m_deps.userAgent ? m_deps.userAgent() : QString();
    request.setRawHeader("User-Agent", m_userAgent->toUtf8());
    // With this policy Qt holds each redirect until redirectAllowed is emitted, which gives the
    // handler below the chance to look at the next scheme.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // This limits the time without any bytes moving, not the whole download; a slow but steady
    // transfer can take longer than 30 seconds.
    request.setTransferTimeout(kStallTimeoutMs);
    if (!m_deps.extraCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // setCaCertificates replaces the list, so the existing certificates have to be passed in
        // again with the extra ones.
        tls.setCaCertificates(tls.caCertificates() + m_deps.extraCertificates);
        request.setSslConfiguration(tls);
    }

    // Taken before the first suspension, so that it covers the whole time in which the manager may
    // be destroyed.
    const Lifetime::Watch watch = m_life.watch();
    QNetworkReply *reply = m_network.get(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    m_inFlight.insert(reply);
    connect(reply, &QNetworkReply::redirected, reply, [reply, transfer](const QUrl &next) {
        if (next.scheme() != kHttps) {
            // Both fields are set before abort(), because abort() finishes the reply and the
            // waiting coroutine reads them afterwards.
            transfer->refused = QStringLiteral("scheme");
            transfer->failure = QStringLiteral("refused: a redirect leaves https for ") + next.scheme();
            reply->abort();
            return;
        }
        emit reply->redirectAllowed();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer] { transfer->take(reply); });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, onProgress](qint64 received, qint64 total) {
        // At the end Qt reports the received count as the total when none was announced.
        if (total > 0 && onProgress && reply->header(QNetworkRequest::ContentLengthHeader).isValid())
            onProgress(double(received) / double(total));
    });

    co_await reply;
    // The reply may have finished inside the destructor's abort(), so the coroutine waits a turn
    // and then asks the watch before it touches a member.
    co_await nextTick();
    if (!watch.alive())
        co_return closing();
    m_inFlight.remove(reply);
    // Collects what is still buffered since the last readyRead; without it the hash and the byte
    // count could miss the tail.
    transfer->take(reply);

    // Checked before the reply's own error: after a refused redirect the reply reports only a
    // cancelled operation, while this text names the cause.
    if (!transfer->failure.isEmpty())
        co_return failed(transfer->failure, transfer->refused);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError)
        co_return failed(reply->errorString());
    // A reply without a status code reads as 0 and fails here too.
    if (status < 200 || status > 299)
        co_return failed(QStringLiteral("HTTP status %1").arg(status));
    // The checks below open the file by its name, so the buffered bytes must have reached the disk
    // first.
    if (!transfer->file.flush())
        co_return failed(QStringLiteral("cannot write the download: ") + transfer->file.errorString());

    UpdateDownload result;
    if (digest) {
        // The hash was fed chunk by chunk in take(), so the file is not read again for it.
        const QString got = QString::fromLatin1(transfer->hash.result().toHex());
        if (got != *digest)
            co_return failed(QStringLiteral("refused: the SHA-256 is %1, the offer names %2").arg(got, *digest),
                             QStringLiteral("digest"));
        result.verified = QStringLiteral("digest");
    } else {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Catches a body that was cut short: 1000 bytes announced and 990 received is refused, and
        // so is a reply that announced no length.
        if (!length.isValid() || length.toLongLong() != transfer->received)
            co_return failed(QStringLiteral("refused: %1 bytes arrived, Content-Length %2")
                                 .arg(transfer->received)
                                 .arg(lengthText(length)),
                             QStringLiteral("length"));
        if (!hasPeHeader(transfer->file.fileName()))
            co_return failed(QStringLiteral("refused: not a Windows program"), QStringLiteral("pe"));
        const SignatureVerdict verdict = m_deps.signatures.check(transfer->file.fileName());
        // Any verdict but signedFile refuses the file; signatureFailure only picks the wording.
        if (verdict != SignatureVerdict::signedFile)
            co_return failed(signatureFailure(verdict), u"signature"_s);
        result.verified = QStringLiteral("signature");
    }

    // Only the checked bytes reach the target name.
    QSaveFile out(target);
    // The write position is at the end after the transfer, so the copy has to go back to the
    // start.
    transfer->file.seek(0);
    bool written = out.open(QIODevice::WriteOnly);
    while (written && !transfer->file.atEnd()) {
        const QByteArray chunk = transfer->file.read(1 << 20);
        // Data goes over in pieces of up to 1 MiB. An empty read before the end means a read error
        // and stops the loop. QSaveFile replaces the target only in commit(), so a failed copy
        // leaves an earlier file there as it was.
        written = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    if (!written || !out.commit())
        co_return failed(QStringLiteral("cannot write ") + target + QStringLiteral(": ") + out.errorString());
    appLog(QStringLiteral("[UpdateManager] Download completed: ") + target);
    result.path = target;
    co_return result;
}

QCoro::Task<bool> UpdateManager::revealInExplorer(QString path)
{
    appLog(QStringLiteral("[UpdateManager] Revealing file: ") + path);
    const QString windowsPath = QString(path).replace(u'/', u'\\');
    appLog(QStringLiteral("[UpdateManager] Windows path: ") + windowsPath);
    QStringList arguments{u"/select,"_s + windowsPath};
    const CommandResult run = co_await m_deps.commands.run(u"explorer"_s, std::move(arguments));
    if (!run.started || !run.error.isEmpty()) {
        appLog(QStringLiteral("[UpdateManager] Reveal failed: ") + run.error);
        co_return false;
    }
    appLog(QStringLiteral("[UpdateManager] Explorer result: %1").arg(run.exitCode));
    // Explorer commonly exits with 1 even though it opened the window, so 1 counts as success.
    co_return run.exitCode == 0 || run.exitCode == 1;
}

QCoro::Task<bool> UpdateManager::installUpdate(QString path)
{
    appLog(QStringLiteral("[UpdateManager] Installing from: ") + path);
    // The result tells only whether the process started, not how the installation ends. The path
    // is used as given, with none of the download's checks repeated.
    const CommandResult run = co_await m_deps.commands.startDetached(path);
    if (!run.started) {
        appLog(QStringLiteral("[UpdateManager] Install failed: ") + run.error);
        co_return false;
    }
    appLog(QStringLiteral("[UpdateManager] Open result: started"));
    co_return true;
}

}  // namespace tamsel
