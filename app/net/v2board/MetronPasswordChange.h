#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

// The password change of an SSPanel-Metron panel, as UserApi uses it.
class MetronPasswordChange {
public:
    struct Outcome {
        bool success = false;
        std::optional<QString> message;
    };
    virtual ~MetronPasswordChange() = default;
    virtual QCoro::Task<Outcome> changePassword(QString newPassword, QString oldPassword) = 0;
};

// Until that panel family has its clients: every change fails without a message.
class NoMetronPasswordChange final : public MetronPasswordChange {
public:
    QCoro::Task<Outcome> changePassword(QString, QString) override { co_return Outcome{}; }
};

}  // namespace tamsel
