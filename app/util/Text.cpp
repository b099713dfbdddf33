/*
 * Decodes UTF-8 and gives exceptions as text; an exception_ptr is rethrown to learn its type.
 */
#include "util/Text.h"

#include <QStringDecoder>

namespace tamsel {

std::optional<QString> decodeUtf8Strict(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error rather than a wait for more bytes;
    // ConvertInitialBom keeps a leading byte order mark.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

QString errorText(std::exception_ptr e)
{
    if (!e)
        return QString();
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return errorText(ex);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace tamsel
