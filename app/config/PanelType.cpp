/*
 * Converts the panelType text of the configuration to the enum and back. Reading is lenient about
 * content but strict about kind: an absent value or an unknown name becomes v2board, while a value
 * that is no text is refused. The JSON name and the display name both start from the same switch,
 * and each name written here is read back to the same value.
 */
#include "config/PanelType.h"

#include "config/ConfigFieldReaders.h"

namespace tamsel {

PanelType panelTypeFromJson(const Json *value)
{
    if (!value)
        return PanelType::v2board;
    if (!value->is_string())
        configjson::failType("panelType", "a text", *value);
    // Lower-cased but not trimmed: " v3board" is unknown.
    const QString name = asText(*value)->toLower();
    if (name == QLatin1String("v3board"))
        return PanelType::v3board;
    if (name == QLatin1String("xboard"))
        return PanelType::xboard;
    // "v2boardxiao" is the lower-cased value name v2boardXiao, so both written forms are
    // understood.
    if (name == QLatin1String("v2board_xiao") || name == QLatin1String("v2boardxiao"))
        return PanelType::v2boardXiao;
    // "sspanelmetron" is how the record writes it back.
    if (name == QLatin1String("sspanel") || name == QLatin1String("sspanel-metron")
        || name == QLatin1String("sspanel_metron") || name == QLatin1String("sspanelmetron"))
        return PanelType::sspanelMetron;
    return PanelType::v2board;
}

QString panelTypeValueName(PanelType type)
{
    switch (type) {
    case PanelType::v2board:
        return QStringLiteral("v2board");
    case PanelType::v2boardXiao:
        return QStringLiteral("v2boardXiao");
    case PanelType::v3board:
        return QStringLiteral("v3board");
    case PanelType::xboard:
        return QStringLiteral("xboard");
    case PanelType::sspanelMetron:
        return QStringLiteral("sspanelMetron");
    }
    // Reached only by a number cast to the enum that matches no enumerator.
    return QStringLiteral("v2board");
}

QString panelTypeJsonName(PanelType type)
{
    return type == PanelType::v2boardXiao ? QStringLiteral("v2board_xiao") : panelTypeValueName(type);
}

QString enumText(PanelType type)
{
    return QStringLiteral("PanelType.") + panelTypeValueName(type);
}

}  // namespace tamsel
