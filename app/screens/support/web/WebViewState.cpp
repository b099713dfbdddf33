/*
 * Stops the page's preparation with an error when its address is empty.
 */
#include "screens/support/web/WebViewState.h"

#include <stdexcept>

namespace tamsel {

QCoro::Task<> WebViewState::prepare()
{
    if (url().isEmpty())
        throw std::runtime_error("no address");
    co_return;
}

}  // namespace tamsel
