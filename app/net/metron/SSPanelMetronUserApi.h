#pragma once

#include "net/metron/SSPanelMetronBaseApi.h"
#include "net/metron/SSPanelMetronUserInfo.h"

#include <QList>

#include <QCoro/QCoroTask>

namespace tamsel {

// The signed-in user's information, invitations, traffic log and password on
// an SSPanel-Metron panel. None throws.
class SSPanelMetronUserApi : public SSPanelMetronBaseApi {
public:
    static inline const QString kTrafficLogPath =
        QStringLiteral("/user/ajax_data/table/traffic_log?pagination[page]=1&pagination[pages]=1&pagination[perpage]="
                       "100&pagination[total]=100&sort[sort]=desc&sort[field]=id");

    using SSPanelMetronBaseApi::SSPanelMetronBaseApi;

    QCoro::Task<SSPanelMetronResult<SSPanelMetronUserInfo>> getUserInfo();
    QCoro::Task<SSPanelMetronResult<SSPanelMetronInviteInfo>> getInviteInfo();
    QCoro::Task<SSPanelMetronResult<QList<SSPanelMetronTrafficLogRecord>>> getTrafficLogs();
    QCoro::Task<SSPanelMetronResult<bool>> changePassword(QString newPassword, QString oldPassword);

    // The body with credential values hidden, then cut to `limit` characters and "...".
    static QString logExcerpt(const QString &body, qsizetype limit);
};

}  // namespace tamsel
