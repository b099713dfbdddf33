/*
 * Passes a password change to a user API client built for each call and copies its success flag
 * and message into the outcome, leaving the result's data behind.
 */
#include "net/metron/SSPanelMetronPasswordChange.h"

#include "net/metron/SSPanelMetronUserApi.h"

namespace tamsel {

QCoro::Task<MetronPasswordChange::Outcome> SSPanelMetronPasswordChange::changePassword(QString newPassword,
                                                                                       QString oldPassword)
{
    SSPanelMetronUserApi api(m_services);
    const SSPanelMetronResult<bool> r = co_await api.changePassword(newPassword, oldPassword);
    Outcome out;
    out.success = r.success;
    out.message = r.message;
    co_return out;
}

}  // namespace tamsel
