#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace tamsel {

// A configured hex colour: "#RGB", "#RRGGBB" or "#AARRGGBB", the "#" optional,
// blanks around it ignored. Nothing for an absent, empty or malformed text;
// the caller picks its own fall-back.
std::optional<QColor> parseHexColor(const std::optional<QString> &text);

}  // namespace tamsel
