#pragma once

#include <QString>

#include <stdexcept>

namespace tamsel {

// A failure of the core's control path; its message is the text the caller shows or logs.
class CoreError : public std::runtime_error {
public:
    explicit CoreError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

}  // namespace tamsel
