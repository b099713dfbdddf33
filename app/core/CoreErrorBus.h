#pragma once

#include "util/Json.h"

#include <QObject>
#include <QString>

namespace tamsel {

enum class CoreErrorKind {
    binaryCorrupted,
    binaryArchMismatch,
    antivirusBlocked,
    macSystemProxyNoAdmin,  // part of the vocabulary; nothing here raises it
};

// "binaryCorrupted", ...
QString coreErrorKindName(CoreErrorKind kind);

struct CoreErrorEvent {
    CoreErrorKind kind;
    Json details = Json::object();  // "corePath", "exitCode", "elapsedMs", "stderr"
};

// The process-wide broadcast of core failures that the user must hear about.
// Events reach the listeners on a later turn of the loop and are not kept.
class CoreErrorBus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void publish(CoreErrorEvent event);

signals:
    void published(const tamsel::CoreErrorEvent &event);
};

}  // namespace tamsel

Q_DECLARE_METATYPE(tamsel::CoreErrorEvent)
