#include "config/ThemeConfig.h"

#include "config/ConfigFieldReaders.h"

#include <utility>

namespace tamsel {

namespace {

using ColourField = ThemeConfig::Colour ThemeConfig::*;
using GradientField = ThemeConfig::Gradient ThemeConfig::*;

// The written members, in written order; gradients among them.
struct WrittenField {
    const char *key;
    ColourField colour;
    GradientField gradient;
};

constexpr WrittenField kWritten[] = {
    {"primary", &ThemeConfig::primary, nullptr},
    {"primaryDark", &ThemeConfig::primaryDark, nullptr},
    {"primaryLight", &ThemeConfig::primaryLight, nullptr},
    {"darkBackground", &ThemeConfig::darkBackground, nullptr},
    {"darkSurface", &ThemeConfig::darkSurface, nullptr},
    {"darkSurfaceVariant", &ThemeConfig::darkSurfaceVariant, nullptr},
    {"darkTextPrimary", &ThemeConfig::darkTextPrimary, nullptr},
    {"darkTextSecondary", &ThemeConfig::darkTextSecondary, nullptr},
    {"darkTextHint", &ThemeConfig::darkTextHint, nullptr},
    {"darkBorder", &ThemeConfig::darkBorder, nullptr},
    {"lightBackground", &ThemeConfig::lightBackground, nullptr},
    {"lightSurface", &ThemeConfig::lightSurface, nullptr},
    {"lightSurfaceVariant", &ThemeConfig::lightSurfaceVariant, nullptr},
    {"lightTextPrimary", &ThemeConfig::lightTextPrimary, nullptr},
    {"lightTextSecondary", &ThemeConfig::lightTextSecondary, nullptr},
    {"lightTextHint", &ThemeConfig::lightTextHint, nullptr},
    {"lightBorder", &ThemeConfig::lightBorder, nullptr},
    {"success", &ThemeConfig::success, nullptr},
    {"warning", &ThemeConfig::warning, nullptr},
    {"error", &ThemeConfig::error, nullptr},
    {"info", &ThemeConfig::info, nullptr},
    {"modeSmartGradient", nullptr, &ThemeConfig::modeSmartGradient},
    {"modeGlobalGradient", nullptr, &ThemeConfig::modeGlobalGradient},
    {"modeDirectGradient", nullptr, &ThemeConfig::modeDirectGradient},
    {"decorPurple", &ThemeConfig::decorPurple, nullptr},
    {"decorPurpleLight", &ThemeConfig::decorPurpleLight, nullptr},
    {"decorCyan", &ThemeConfig::decorCyan, nullptr},
    {"decorPink", &ThemeConfig::decorPink, nullptr},
    {"decorPinkLight", &ThemeConfig::decorPinkLight, nullptr},
    {"decorBlue", &ThemeConfig::decorBlue, nullptr},
    {"decorBlueLight", &ThemeConfig::decorBlueLight, nullptr},
    {"lightSecondaryContainer", &ThemeConfig::lightSecondaryContainer, nullptr},
    {"darkSecondaryContainer", &ThemeConfig::darkSecondaryContainer, nullptr},
    {"disabled", &ThemeConfig::disabled, nullptr},
    {"disabledLight", &ThemeConfig::disabledLight, nullptr},
};

}  // namespace

Json ThemePreset::toJson() const
{
    Json json = Json::object();
    json["id"] = configjson::toJson(id);
    json["name"] = configjson::toJson(name);
    json["primary"] = configjson::toJson(primary);
    if (darkBackground)
        json["darkBackground"] = configjson::toJson(*darkBackground);
    if (darkBackgroundGradient)
        json["darkBackgroundGradient"] = configjson::toJson(*darkBackgroundGradient);
    if (lightBackground)
        json["lightBackground"] = configjson::toJson(*lightBackground);
    if (lightBackgroundGradient)
        json["lightBackgroundGradient"] = configjson::toJson(*lightBackgroundGradient);
    if (customerServiceIcon)
        json["customerServiceIcon"] = configjson::toJson(*customerServiceIcon);
    return json;
}

ThemeConfig ThemeConfig::sectionFromJson(const Json *)
{
    return {};
}

Json ThemeConfig::toJson() const
{
    Json json = Json::object();
    for (const auto &field : kWritten) {
        if (field.colour && this->*field.colour)
            json[field.key] = configjson::toJson(*(this->*field.colour));
        else if (field.gradient && this->*field.gradient)
            json[field.key] = configjson::toJson(*(this->*field.gradient));
    }
    json["allowUserCustomTheme"] = allowCustomization;
    return json;
}

std::optional<ThemeConfigSource> ThemeConfigSource::fromJson(const Json *)
{
    return std::nullopt;
}

Json ThemeConfigSource::toJson() const
{
    return writeSectionSource(*this, false, [](const ThemeConfig &theme) { return theme.toJson(); });
}

}  // namespace tamsel
