/*
 * Holds the current status record and runs the callback given at construction, if any, after each
 * store.
 */
#include "connection/ProxyServiceState.h"

namespace tamsel {

ProxyServiceState::ProxyServiceState(Notify notify) : m_notify(std::move(notify)) {}

void ProxyServiceState::setStatus(ProxyStateRecord status)
{
    m_status = status;
    notify();
}

void ProxyServiceState::notify() const
{
    if (m_notify)
        m_notify();
}

}  // namespace tamsel
