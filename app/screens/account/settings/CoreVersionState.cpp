#include "screens/account/settings/CoreVersionState.h"

#include "util/Json.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace tamsel {

CoreVersionState::CoreVersionState(std::function<int()> port, std::function<QString()> secret, QObject *parent)
    : QObject(parent), m_port(std::move(port)), m_secret(std::move(secret))
{
    // The controller is on this machine: never through a proxy.
    m_network.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

CoreVersionState::~CoreVersionState()
{
    // Ended before the members are destroyed, so a query that resumes later sees its watch dead
    // and returns.
    m_life.end();
}

QCoro::Task<> CoreVersionState::loadCoreVersion()
{
    if (m_started)
        co_return;
    // Set before the first suspension, so a second call during the query also returns at once. It
    // is not reset, so a fallback stays for the life of the card.
    m_started = true;
    const Lifetime::Watch watch = m_life.watch();
    const QString got = co_await fetchCoreVersion();
    if (!watch.alive())
        co_return;
    m_version = got.isEmpty() ? kFallback : got;
    emit changed();
}

QCoro::Task<QString> CoreVersionState::fetchCoreVersion()
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/version").arg(m_port())));
    const QString secret = m_secret();
    if (!secret.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + secret.toUtf8());
    const Lifetime::Watch watch = m_life.watch();
    // Released with deleteLater because the coroutine may resume from inside the reply's own
    // finished signal, where a direct delete is not allowed.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(m_network.get(request),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    // Raised here and lowered only after the watch check below, since the counter belongs to the
    // object. The timer uses the reply as its context, so it cannot fire on a deleted reply; its
    // abort finishes the reply with an error and thereby resumes the wait.
    ++m_inFlight;
    // One limit for the whole exchange, not per chunk.
    QTimer::singleShot(kLimit, reply.get(), [raw = reply.get()] { raw->abort(); });
    co_await reply.get();
    if (!watch.alive())
        co_return QString();
    --m_inFlight;
    if (reply->error() != QNetworkReply::NoError
        || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return QString();
    try {
        const Json body = parseJson(reply->readAll().toStdString());
        // A body that is no object, or a version that is no string (say 12), ends as "". Malformed
        // JSON gets there through the catch.
        const Json version = body.is_object() ? body.value("version", Json()) : Json();
        co_return version.is_string() ? QString::fromStdString(version.get<std::string>()) : QString();
    } catch (const std::exception &) {
        co_return QString();
    }
}

}  // namespace tamsel
