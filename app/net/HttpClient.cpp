#include "net/HttpClient.h"

#include "net/TransportError.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>

#include <QCoro/QCoroNetworkReply>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace tamsel {

namespace {

bool isLocalHost(const QUrl &url)
{
    const QString host = url.host().toLower();
    return host == u"127.0.0.1" || host == u"localhost";
}

// Errors that only say which status the server answered with.
bool isStatusError(QNetworkReply::NetworkError code)
{
    // Qt reports a 404 as code 203 and a 500 as code 401, inside these two ranges; a 400 has its
    // own code, named below. Proxy errors, from 101 to 199, stay failures.
    const int value = int(code);
    return (value > 200 && value < 300) || (value > 400 && value < 500)
           || code == QNetworkReply::ProtocolInvalidOperationError;
}

// What happened on the way, seen from the reply's signals and our timers.
// Lives in the exchange's frame, declared before the reply so that it outlives it.
struct Exchange {
    Clock &clock;
    const HttpClientSettings &settings;
    QNetworkReply *reply = nullptr;
    bool sending = false;     // some byte of the request may have left
    bool uploadDone = false;  // the whole request was handed over
    // Zero means no total limit.
    Millis total{0};
    std::optional<TransportErrorKind> timedOut = std::nullopt;
    Millis limit{0};
    std::unique_ptr<Timer> connectTimer = nullptr;
    std::unique_ptr<Timer> receiveTimer = nullptr;
    std::unique_ptr<Timer> totalTimer = nullptr;

    // A stall after 400 of 1000 body bytes is a send timeout; once all 1000 are handed over, the
    // same stall is a receive timeout.
    TransportErrorKind lateKind() const
    {
        return uploadDone ? TransportErrorKind::receiveTimeout : TransportErrorKind::sendTimeout;
    }

    // The first limit to run out decides the reported kind. It must be recorded before abort(),
    // which finishes the reply as cancelled; send() looks at timedOut first and so reports a
    // timeout.
    void expire(TransportErrorKind kind, Millis after)
    {
        if (timedOut)
            return;
        timedOut = kind;
        limit = after;
        reply->abort();
    }

    void start()
    {
        if (settings.connectTimeout.count() > 0) {
            connectTimer = clock.createTimer();
            connectTimer->start(settings.connectTimeout, false,
                                [this] { expire(TransportErrorKind::connectTimeout, settings.connectTimeout); });
        }
        // The total limit runs from the start and is not renewed by progress. If it ends before
        // anything was sent, it counts as a connect timeout.
        if (total.count() > 0) {
            totalTimer = clock.createTimer();
            totalTimer->start(total, false,
                              [this] { expire(sending ? lateKind() : TransportErrorKind::connectTimeout, total); });
        }
    }

    // Some progress: the idle limit starts again.
    void armReceive()
    {
        if (settings.receiveTimeout.count() <= 0)
            return;
        if (!receiveTimer)
            receiveTimer = clock.createTimer();
        receiveTimer->start(settings.receiveTimeout, false, [this] { expire(lateKind(), settings.receiveTimeout); });
    }

    // Runs on every sign of progress: the first call ends the connect limit, and each one renews
    // the idle limit.
    void startSending()
    {
        if (!sending) {
            sending = true;
            if (connectTimer)
                connectTimer->stop();
        }
        armReceive();
    }

    void stopTimers()
    {
        for (auto *timer : {connectTimer.get(), receiveTimer.get(), totalTimer.get()}) {
            if (timer)
                timer->stop();
        }
    }
};

HttpResponse toResponse(QNetworkReply &reply, const HttpRequest &request, const QString &separator)
{
    HttpResponse response;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status, the reply got here because Qt reported no error, so it counts as 200.
    response.statusCode = status.isValid() ? status.toInt() : 200;
    for (const auto &[rawName, rawValue] : reply.rawHeaderPairs()) {
        const QString name = QString::fromLatin1(rawName).toLower();
        QString value = QString::fromUtf8(rawValue);
        // Qt joins repeated Set-Cookie lines with a line break, every other header with ", ".
        if (name == u"set-cookie")
            value = value.split(u'\n').join(separator);
        // Names are already in lower case, so headers that differ only in case are merged: with
        // separator ",", values "a" and "b" give "a,b".
        auto it = response.headers.find(name);
        if (it == response.headers.end())
            response.headers.insert(name, value);
        else
            *it += separator + value;
    }
    // An aborted reply is closed and can no longer be read.
    response.body = reply.isOpen() ? reply.readAll() : QByteArray();
    response.method = request.method;
    // This is the address that was asked for, even after redirects.
    response.url = request.url;
    return response;
}

QString timeoutMessage(TransportErrorKind kind, Millis limit)
{
    const QString ms = QString::number(limit.count());
    switch (kind) {
    case TransportErrorKind::connectTimeout:
        return QStringLiteral("connection not made within %1 ms").arg(ms);
    case TransportErrorKind::sendTimeout:
        return QStringLiteral("request not sent within %1 ms").arg(ms);
    default:
        return QStringLiteral("no answer within %1 ms").arg(ms);
    }
}

}  // namespace

QString HttpRoute::text() const
{
    return proxyPort ? QStringLiteral("127.0.0.1:%1").arg(*proxyPort) : QStringLiteral("direct");
}

// Tolerant parsing accepts text that is only partly encoded: a space becomes %20, and an existing
// %20 is not encoded again.
QUrl urlFromText(const QString &text)
{
    return QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode);
}

std::shared_ptr<HttpClient> HttpClient::create(Clock &clock, HttpRoute route, HttpClientSettings settings,
                                               UserAgentProvider userAgent)
{
    return std::shared_ptr<HttpClient>(new HttpClient(clock, route, std::move(settings), std::move(userAgent)));
}

namespace {

// Every client of the process, for the way out; all on the one UI thread.
std::set<HttpClient *> &liveClients()
{
    static std::set<HttpClient *> clients;
    return clients;
}

// Set once by closeAllForExit() and not cleared again; send() checks it.
bool closedForExit = false;

}  // namespace

HttpClient::HttpClient(Clock &clock, HttpRoute route, HttpClientSettings settings, UserAgentProvider userAgent)
    : m_clock(clock), m_route(route), m_settings(std::move(settings)), m_userAgent(std::move(userAgent))
{
    liveClients().insert(this);
}

HttpClient::~HttpClient()
{
    liveClients().erase(this);
    // Exchanges hold the client, so none is left here; close() is only a safeguard.
    close();
}

qsizetype HttpClient::liveCount()
{
    return qsizetype(liveClients().size());
}

// Counts unfinished requests over all live clients.
qsizetype HttpClient::inFlightTotal()
{
    qsizetype total = 0;
    for (const HttpClient *client : liveClients())
        total += client->inFlight();
    return total;
}

void HttpClient::closeAllForExit()
{
    // Set before anything is aborted, so that a retry caused by a cancelled request fails at once
    // instead of starting a new one.
    closedForExit = true;
    // Copied: a cancelled exchange may end the last hold on its client.
    std::vector<std::weak_ptr<HttpClient>> clients;
    for (HttpClient *client : liveClients())
        clients.push_back(client->weak_from_this());
    for (const auto &weak : clients)
        if (const auto client = weak.lock())
            client->close();
}

namespace {

// The request body, readable once from start to end.
class OnePassBody final : public QIODevice {
public:
    explicit OnePassBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }
    // Refusing to rewind is what keeps Qt from sending the body again on a new connection.
    bool reset() override { return false; }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        // Hands out at most what is left: with 10 bytes stored and 8 read, a request for 4 yields
        // 2, and the next one 0.
        const qint64 n = std::min<qint64>(max, m_data.size() - m_pos);
        if (n <= 0)
            return 0;
        std::memcpy(out, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

}  // namespace

// Created on first use and then kept, so that requests of one client can share its open
// connections.
QNetworkAccessManager &HttpClient::manager()
{
    if (!m_manager) {
        m_manager = std::make_unique<QNetworkAccessManager>();
        // Explicit in both cases: an environment or system proxy must never
        // send our traffic in a loop through our own core.
        if (m_route.proxyPort)
            m_manager->setProxy(
                QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(*m_route.proxyPort)));
        else
            m_manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    return *m_manager;
}

void HttpClient::close()
{
    // Copied because abort() emits signals before it returns, and code that runs on them may
    // change the set.
    const auto replies = m_inFlight;
    for (QNetworkReply *reply : replies)
        reply->abort();
    if (m_manager)
        m_manager->clearConnectionCache();
}

QNetworkReply *HttpClient::issue(const QNetworkRequest &request, const QByteArray &method,
                                 const std::optional<QByteArray> &body)
{
    QNetworkAccessManager &nam = manager();
    const QByteArray data = body.value_or(QByteArray());
    if (method == "GET")
        return nam.get(request);
    if (method == "HEAD")
        return nam.head(request);
    if (method == "POST" || method == "PUT") {
        // A body Qt cannot rewind: when the connection drops before the
        // answer, Qt must fail the request rather than send it a second time.
        QNetworkRequest once(request);
        // Without this attribute Qt would buffer the one-pass device, which would make the body
        // repeatable again. The length is set by hand because a sequential device does not reveal
        // it.
        once.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        once.setHeader(QNetworkRequest::ContentLengthHeader, data.size());
        auto *device = new OnePassBody(data);
        QNetworkReply *reply = method == "POST" ? nam.post(once, device) : nam.put(once, device);
        // The device must last as long as the upload, so the reply owns it and deletes it.
        device->setParent(reply);
        return reply;
    }
    if (method == "DELETE" && !body)
        return nam.deleteResource(request);
    return nam.sendCustomRequest(request, method, data);
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    // Keeps the client, and with it the manager behind the reply, alive until this coroutine ends,
    // even if the caller lets go of it.
    const auto self = shared_from_this();
    if (closedForExit)
        throw TransportError(TransportErrorKind::cancelled, QStringLiteral("the application is closing"));

    QNetworkRequest qreq(request.url);
    qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      request.followRedirects.value_or(m_settings.followRedirects)
                          ? QNetworkRequest::NoLessSafeRedirectPolicy
                          : QNetworkRequest::ManualRedirectPolicy);
    qreq.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Cookies are the callers' business; the client keeps none between requests.
    qreq.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    qreq.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    qreq.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    qreq.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    HeaderMap headers = m_settings.defaultHeaders;
    // Request headers replace defaults of the same name in any letter case.
    headers.setAll(request.headers);
    // Qt would otherwise send a generic one of its own.
    if (!headers.contains(QStringLiteral("User-Agent")))
        headers.set(QStringLiteral("User-Agent"), m_userAgent ? m_userAgent() : QString());
    for (const auto &[name, value] : headers)
        qreq.setRawHeader(name.toUtf8(), value.toUtf8());

    Exchange exchange{m_clock, m_settings};
    exchange.total = request.totalTimeout.value_or(m_settings.totalTimeout);
    // Declared after the exchange and so destroyed before it: the signal handlers below point into
    // the exchange and are disconnected when the reply is deleted.
    std::unique_ptr<QNetworkReply> reply(issue(qreq, request.method, request.body));
    QNetworkReply *raw = reply.get();
    exchange.reply = raw;
    m_inFlight.insert(raw);
    exchange.start();

    Exchange *ex = &exchange;
    const bool hasBody = request.body && !request.body->isEmpty();
    // With a body, requestSent does not prove that the upload is complete; uploadProgress or the
    // first sign of an answer settles that.
    QObject::connect(raw, &QNetworkReply::requestSent, raw, [ex, hasBody] {
        if (!hasBody)
            ex->uploadDone = true;
        ex->startSending();
    });
    QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [ex](qint64 sent, qint64 total) {
        // A report of zero bytes is no progress and must not stop the connect limit.
        if (sent <= 0)
            return;
        if (sent >= total)
            ex->uploadDone = true;
        ex->startSending();
    });
    // Once an answer arrives, any later silence counts as a receive timeout, even if the upload
    // never reported its end.
    const auto answerArriving = [ex] {
        ex->uploadDone = true;
        ex->startSending();
    };
    if (request.downloadProgress)
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw, request.downloadProgress);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, answerArriving);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, answerArriving);
    if (m_settings.acceptLocalCertificateErrors && isLocalHost(request.url)) {
        QObject::connect(raw, &QNetworkReply::sslErrors, raw,
                         [raw](const QList<QSslError> &) { raw->ignoreSslErrors(); });
    }

    co_await raw;
    // Resumed inside the reply's finished(); leave it before the reply goes away.
    co_await nextTick();
    exchange.stopTimers();
    m_inFlight.remove(raw);

    const QNetworkReply::NetworkError code = raw->error();
    if (exchange.timedOut) {
        const TransportErrorKind kind = *exchange.timedOut;
        // The last argument tells the caller that the request cannot have left; for a timeout that
        // holds only while no byte was sent.
        throw TransportError(kind, timeoutMessage(kind, exchange.limit), std::nullopt,
                             kind == TransportErrorKind::connectTimeout);
    }
    const bool answered = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // A status error counts as an answer only when a status was really received; otherwise it is
    // handled as a transport failure below.
    if (code == QNetworkReply::NoError || (answered && isStatusError(code))) {
        HttpResponse response = toResponse(*raw, request, m_settings.headerValueSeparator);
        // With a limit of 399, a 404 is thrown as badResponse. The response travels with the
        // error, so the caller can still read its headers and body.
        if (response.statusCode > request.maxAcceptedStatus.value_or(m_settings.maxAcceptedStatus)) {
            QString message = QStringLiteral("HTTP %1").arg(response.statusCode);
            throw TransportError(TransportErrorKind::badResponse, message, std::move(response));
        }
        co_return response;
    }
    const NetworkErrorClass errorClass = classifyNetworkError(code);
    // A received status shows that the request did leave, whatever the error class says.
    throw TransportError(errorClass.kind, raw->errorString(), std::nullopt, errorClass.provesUnsent && !answered);
}

}  // namespace tamsel
