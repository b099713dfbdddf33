#pragma once

#include "util/Json.h"

#include <QString>

namespace tamsel {

enum class PanelType { v2board, v2boardXiao, v3board, xboard, sspanelMetron };

// "panelType": a text matched case-insensitively against the known names and
// aliases; anything unknown is v2board. Another JSON type throws.
PanelType panelTypeFromJson(const Json *value);
// The name written back: "v2board_xiao" for v2boardXiao, else the value name.
QString panelTypeJsonName(PanelType type);
QString panelTypeValueName(PanelType type);
// "PanelType.v2board"
QString enumText(PanelType type);

}  // namespace tamsel
