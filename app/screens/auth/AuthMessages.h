#pragma once

#include <QString>

#include <optional>

namespace tamsel {

class S;

// A panel's message for the user in the current language, or `fallback` when it has none.
QString panelMessage(const std::optional<QString> &message, const QString &fallback, const S &texts);

}  // namespace tamsel
