#pragma once

#include "net/HttpResponse.h"

#include <QNetworkReply>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tamsel {

// The kind of a failed exchange.
enum class TransportErrorKind {
    connectTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse,
    cancelled,
    connectionError,  // no connection was made, or it was lost
    otherError,
};

// "TransportErrorKind.connectTimeout"
QString enumText(TransportErrorKind kind);

// The kinds after which another route may be tried: time-outs, connection and other failures.
bool isConnectionFailure(TransportErrorKind kind);

// A failed exchange. It carries the response when the server answered with a
// status the client does not accept.
class TransportError : public std::runtime_error {
public:
    TransportError(TransportErrorKind kind, QString message, std::optional<HttpResponse> response = std::nullopt,
                   bool provenUnsent = false);

    TransportErrorKind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    const std::optional<HttpResponse> &response() const { return m_response; }
    bool hasResponse() const { return m_response.has_value(); }
    // True only when the failure shows that no byte of the request left this
    // machine (refused, no such host, unreachable proxy, still connecting).
    bool provenUnsent() const { return m_provenUnsent; }

private:
    TransportErrorKind m_kind;
    QString m_message;
    std::optional<HttpResponse> m_response;
    bool m_provenUnsent;
};

// How a failure of the platform client is seen here.
struct NetworkErrorClass {
    TransportErrorKind kind;
    bool provesUnsent;
};
NetworkErrorClass classifyNetworkError(QNetworkReply::NetworkError code);

// The error the panel service throws for a failure without a usable answer: a message only.
class HttpException : public std::runtime_error {
public:
    explicit HttpException(const QString &message, bool provenUnsent = false);
    QString message() const { return QString::fromUtf8(what()); }
    // As TransportError::provenUnsent of the failure it stands for.
    bool provenUnsent() const { return m_provenUnsent; }

private:
    bool m_provenUnsent;
};

// Every route of a request failed. Its text form is the title, ": " and the message.
class NetworkFailure : public std::runtime_error {
public:
    static inline const QString kTitle = QStringLiteral("网络连接失败");

    explicit NetworkFailure(QString message, QString title = kTitle);
    const QString &title() const { return m_title; }
    const QString &message() const { return m_message; }
    QString text() const { return m_title + QStringLiteral(": ") + m_message; }

private:
    QString m_title;
    QString m_message;
};

}  // namespace tamsel
