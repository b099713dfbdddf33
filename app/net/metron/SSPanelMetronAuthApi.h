#pragma once

#include "net/metron/SSPanelMetronAuthResult.h"
#include "net/metron/SSPanelMetronBaseApi.h"

#include <QCoro/QCoroTask>

namespace tamsel {

class S;

// Sign-in, registration and the mailed verification code of an SSPanel-Metron
// panel. Sign-in and registration go through the configured URLs in turn when
// one cannot be reached or answers with an HTML page. None throws.
class SSPanelMetronAuthApi : public SSPanelMetronBaseApi {
public:
    using SSPanelMetronBaseApi::SSPanelMetronBaseApi;

    QCoro::Task<SSPanelMetronAuthResult> login(QString email, QString password);
    QCoro::Task<SSPanelMetronAuthResult> registerAccount(QString email, std::optional<QString> emailCode,
                                                         std::optional<QString> inviteCode, QString name,
                                                         QString password);
    QCoro::Task<SSPanelMetronResult<bool>> sendEmailCode(QString email);

    // A known English failure of either panel kind in the current language; other texts unchanged.
    static std::optional<QString> localizeServerMessage(const std::optional<QString> &message, const S &texts);

private:
    enum class Kind { login, registration };
    QCoro::Task<SSPanelMetronAuthResult> attempts(Kind kind, Json form);
    // The form post without the cookie; the answer is logged.
    QCoro::Task<HttpResponse> sendForm(QString path, Json form);
};

}  // namespace tamsel
