#include "support/CustomerService.h"

#include "util/Log.h"

namespace tamsel {

QCoro::Task<> IdleCustomerService::open()
{
    appLog(QStringLiteral("[CustomerService] 未配置客服系统"));
    co_return;
}

QCoro::Task<> IdleCustomerService::initializeGlobalClient(User)
{
    co_return;
}

}  // namespace tamsel
