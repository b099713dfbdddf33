#pragma once

#include "net/v2board/ApiResult.h"
#include "net/v2board/BaseApi.h"
#include "net/v2board/PanelConfig.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

// What the panel tells visitors who are not signed in. None throws.
class GuestApi : public BaseApi {
public:
    using BaseApi::BaseApi;

    // Once read, answered from memory for the rest of the process.
    QCoro::Task<ApiResult<PanelConfig>> getGuestConfig();
    QCoro::Task<ApiResult<bool>> sendEmailVerify(QString email);

    const std::optional<PanelConfig> &cachedConfig() const { return m_cached; }

private:
    std::optional<PanelConfig> m_cached;
};

}  // namespace tamsel
