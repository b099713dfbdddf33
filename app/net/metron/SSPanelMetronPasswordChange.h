#pragma once

#include "net/v2board/BaseApi.h"
#include "net/v2board/MetronPasswordChange.h"

namespace tamsel {

// The password change of UserApi on an SSPanel-Metron panel.
class SSPanelMetronPasswordChange final : public MetronPasswordChange {
public:
    explicit SSPanelMetronPasswordChange(PanelServices services) : m_services(services) {}
    QCoro::Task<Outcome> changePassword(QString newPassword, QString oldPassword) override;

private:
    PanelServices m_services;
};

}  // namespace tamsel
