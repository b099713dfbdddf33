#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace tamsel {

inline std::string toStd(const QString &s)
{
    return s.toStdString();
}

inline QString fromStd(const std::string &s)
{
    return QString::fromStdString(s);
}

// UTF-8 decoding that refuses malformed input instead of replacing it.
std::optional<QString> decodeUtf8Strict(const QByteArray &bytes);

// The text of an exception, for log lines and error results.
QString errorText(const std::exception &e);
QString errorText(std::exception_ptr e);

}  // namespace tamsel
