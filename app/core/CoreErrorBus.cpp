/*
 * Names the kinds of core failure and passes events on through a queued call, so publish returns
 * before a listener runs.
 */
#include "core/CoreErrorBus.h"

namespace tamsel {

QString coreErrorKindName(CoreErrorKind kind)
{
    switch (kind) {
    case CoreErrorKind::binaryCorrupted:
        return QStringLiteral("binaryCorrupted");
    case CoreErrorKind::binaryArchMismatch:
        return QStringLiteral("binaryArchMismatch");
    case CoreErrorKind::antivirusBlocked:
        return QStringLiteral("antivirusBlocked");
    case CoreErrorKind::macSystemProxyNoAdmin:
        return QStringLiteral("macSystemProxyNoAdmin");
    }
    return {};
}

void CoreErrorBus::publish(CoreErrorEvent event)
{
    // The bus is the call's context: Qt runs it in the bus's thread and drops it if the bus is
    // destroyed first.
    QMetaObject::invokeMethod(
        this, [this, event = std::move(event)] { emit published(event); }, Qt::QueuedConnection);
}

}  // namespace tamsel
