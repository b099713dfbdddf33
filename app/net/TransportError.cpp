/*
 * Sorts network failures into a small set of kinds and builds the exceptions that carry them.
 * classifyNetworkError turns a Qt error code into a kind plus a flag telling whether the request
 * provably never left, and isConnectionFailure groups the kinds for the choice of a further route.
 * The exceptions hand std::runtime_error a UTF-8 copy of their text, so what() also serves
 * handlers that know just the standard type.
 */
#include "net/TransportError.h"

#include <utility>

namespace tamsel {

// kindName in the sign-in code cuts these texts at the first dot and shows the rest to the user,
// so the name must stay behind that dot.
QString enumText(TransportErrorKind kind)
{
    switch (kind) {
    case TransportErrorKind::connectTimeout:
        return QStringLiteral("TransportErrorKind.connectTimeout");
    case TransportErrorKind::sendTimeout:
        return QStringLiteral("TransportErrorKind.sendTimeout");
    case TransportErrorKind::receiveTimeout:
        return QStringLiteral("TransportErrorKind.receiveTimeout");
    case TransportErrorKind::badCertificate:
        return QStringLiteral("TransportErrorKind.badCertificate");
    case TransportErrorKind::badResponse:
        return QStringLiteral("TransportErrorKind.badResponse");
    case TransportErrorKind::cancelled:
        return QStringLiteral("TransportErrorKind.cancelled");
    case TransportErrorKind::connectionError:
        return QStringLiteral("TransportErrorKind.connectionError");
    case TransportErrorKind::otherError:
        return QStringLiteral("TransportErrorKind.otherError");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast. The switch has
    // no default, so a compiler with switch warnings reports a kind added without a text.
    return QStringLiteral("TransportErrorKind.otherError");
}

bool isConnectionFailure(TransportErrorKind kind)
{
    switch (kind) {
    case TransportErrorKind::connectTimeout:
    case TransportErrorKind::sendTimeout:
    case TransportErrorKind::receiveTimeout:
    case TransportErrorKind::connectionError:
    case TransportErrorKind::otherError:
        return true;
    // badCertificate, badResponse and cancelled end here, and so would a new kind until it gets a
    // case above.
    default:
        return false;
    }
}

// The base class is initialised before the members, so toStdString() reads message before it is
// moved into m_message.
TransportError::TransportError(TransportErrorKind kind, QString message, std::optional<HttpResponse> response,
                               bool provenUnsent)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_message(std::move(message)),
      m_response(std::move(response)), m_provenUnsent(provenUnsent)
{}

NetworkErrorClass classifyNetworkError(QNetworkReply::NetworkError code)
{
    using E = QNetworkReply::NetworkError;
    using K = TransportErrorKind;
    // Only failures that happen before the first byte is written prove that
    // the request never left; a lost connection or a late time-out does not.
    struct Row {
        E code;
        K kind;
        bool provesUnsent;
    };
    static constexpr Row kTable[] = {
        {E::ConnectionRefusedError, K::connectionError, true},
        {E::HostNotFoundError, K::connectionError, true},
        {E::ProxyConnectionRefusedError, K::connectionError, true},
        {E::ProxyNotFoundError, K::connectionError, true},
        {E::SslHandshakeFailedError, K::badCertificate, true},
        {E::ProtocolUnknownError, K::otherError, true},
        {E::RemoteHostClosedError, K::connectionError, false},
        {E::ProxyConnectionClosedError, K::connectionError, false},
        {E::TemporaryNetworkFailureError, K::connectionError, false},
        {E::NetworkSessionFailedError, K::connectionError, false},
        {E::BackgroundRequestNotAllowedError, K::connectionError, false},
        {E::UnknownProxyError, K::connectionError, false},
        {E::TimeoutError, K::connectTimeout, false},
        {E::ProxyTimeoutError, K::receiveTimeout, false},
        {E::OperationCanceledError, K::cancelled, false},
    };
    // HostNotFoundError gives connectionError with true, RemoteHostClosedError the same kind with
    // false.
    for (const Row &row : kTable) {
        if (row.code == code)
            return {row.kind, row.provesUnsent};
    }
    // A code without a row is otherError and is not taken as proof that nothing was sent.
    return {K::otherError, false};
}

HttpException::HttpException(const QString &message, bool provenUnsent)
    : std::runtime_error(message.toStdString()), m_provenUnsent(provenUnsent)
{}

NetworkFailure::NetworkFailure(QString message, QString title)
    : std::runtime_error((title + QStringLiteral(": ") + message).toStdString()), m_title(std::move(title)),
      m_message(std::move(message))
{}

}  // namespace tamsel
