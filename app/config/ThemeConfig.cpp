/*
 * Turns theme JSON into a record of colour texts and answers colour queries from that record. Two
 * tables of member pointers drive the JSON work: kRead says where a field is looked up, kWritten
 * under which key it is written, so a field needs rows instead of code. Texts are stored unparsed;
 * the getters parse them and fall back to built-in colours. One macro list generates both those
 * getters and the table of their names, so the two cannot drift apart. A new colour needs its
 * member and getter declared in the header and a row wherever it should take part.
 */
#include "config/ThemeConfig.h"

#include "config/ConfigFieldReaders.h"
#include "util/ColorUtil.h"

#include <QSet>

#include <array>
#include <utility>

namespace tamsel {

namespace {

using ColourField = ThemeConfig::Colour ThemeConfig::*;
using GradientField = ThemeConfig::Gradient ThemeConfig::*;

// The written members, in written order; gradients among them.
struct WrittenField {
    const char *key;
    // One of the two pointers is set in each row and the other is null; toJson tests them to learn
    // which kind of member the row stands for.
    ColourField colour;
    GradientField gradient;
};

// Each key here is also the field's flat key in kRead, so fromJson can find a written value at the
// top level without a "colors" object, provided the mode lets it read that field.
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

// A name's index here is also the index of its object in fromJson's groups array. A group used in
// kRead has to be listed, otherwise container() finds nothing for it and only the flat key is
// read.
constexpr std::array kGroups = {"dark", "light", "semantic", "gradient", "decor", "delay", "brand"};

// Where a field is read: its key inside a group of "colors" (or directly in
// "colors" when group is null), else its flat key at the top level.
struct ReadField {
    const char *group;
    const char *nestedKey;
    const char *flatKey;
    // Set on every row but the three primary colours; fromJson skips such rows unless the mode is
    // "advanced".
    bool advancedOnly;
    ColourField colour;
    GradientField gradient;
};

// Builds a row for a single colour; the null gradient pointer marks its kind. The flag defaults to
// true, so a new row stays out of simple mode unless it passes false.
constexpr ReadField colour(const char *group, const char *nestedKey, const char *flatKey, ColourField field,
                           bool advancedOnly = true)
{
    return {group, nestedKey, flatKey, advancedOnly, field, nullptr};
}

// Takes no flag, as gradients are read in advanced mode only. The null colour pointer sends the
// row to the gradient branch of fromJson.
constexpr ReadField gradient(const char *group, const char *nestedKey, const char *flatKey, GradientField field)
{
    return {group, nestedKey, flatKey, true, nullptr, field};
}

// Example: in advanced mode the darkBackground row looks at "background" inside "dark" inside
// "colors", then at "darkBackground" at the top level. Each field has one row, so the order of
// rows does not change the resulting record.
constexpr ReadField kRead[] = {
    colour(nullptr, "primary", "primary", &ThemeConfig::primary, false),
    colour(nullptr, "primaryDark", "primaryDark", &ThemeConfig::primaryDark, false),
    colour(nullptr, "primaryLight", "primaryLight", &ThemeConfig::primaryLight, false),
    colour("dark", "background", "darkBackground", &ThemeConfig::darkBackground),
    gradient("dark", "backgroundGradient", "darkBackgroundGradient", &ThemeConfig::darkBackgroundGradient),
    colour("dark", "surface", "darkSurface", &ThemeConfig::darkSurface),
    colour("dark", "surfaceVariant", "darkSurfaceVariant", &ThemeConfig::darkSurfaceVariant),
    colour("dark", "textPrimary", "darkTextPrimary", &ThemeConfig::darkTextPrimary),
    colour("dark", "textSecondary", "darkTextSecondary", &ThemeConfig::darkTextSecondary),
    colour("dark", "textHint", "darkTextHint", &ThemeConfig::darkTextHint),
    colour("dark", "border", "darkBorder", &ThemeConfig::darkBorder),
    colour("light", "background", "lightBackground", &ThemeConfig::lightBackground),
    gradient("light", "backgroundGradient", "lightBackgroundGradient", &ThemeConfig::lightBackgroundGradient),
    colour("light", "surface", "lightSurface", &ThemeConfig::lightSurface),
    colour("light", "surfaceVariant", "lightSurfaceVariant", &ThemeConfig::lightSurfaceVariant),
    colour("light", "textPrimary", "lightTextPrimary", &ThemeConfig::lightTextPrimary),
    colour("light", "textSecondary", "lightTextSecondary", &ThemeConfig::lightTextSecondary),
    colour("light", "textHint", "lightTextHint", &ThemeConfig::lightTextHint),
    colour("light", "border", "lightBorder", &ThemeConfig::lightBorder),
    colour("semantic", "success", "success", &ThemeConfig::success),
    colour("semantic", "warning", "warning", &ThemeConfig::warning),
    colour("semantic", "error", "error", &ThemeConfig::error),
    colour("semantic", "info", "info", &ThemeConfig::info),
    gradient("gradient", "modeSmart", "modeSmartGradient", &ThemeConfig::modeSmartGradient),
    gradient("gradient", "modeGlobal", "modeGlobalGradient", &ThemeConfig::modeGlobalGradient),
    gradient("gradient", "modeDirect", "modeDirectGradient", &ThemeConfig::modeDirectGradient),
    colour("decor", "purple", "decorPurple", &ThemeConfig::decorPurple),
    colour("decor", "purpleLight", "decorPurpleLight", &ThemeConfig::decorPurpleLight),
    colour("decor", "cyan", "decorCyan", &ThemeConfig::decorCyan),
    colour("decor", "pink", "decorPink", &ThemeConfig::decorPink),
    colour("decor", "pinkLight", "decorPinkLight", &ThemeConfig::decorPinkLight),
    colour("decor", "blue", "decorBlue", &ThemeConfig::decorBlue),
    colour("decor", "blueLight", "decorBlueLight", &ThemeConfig::decorBlueLight),
    colour("light", "secondaryContainer", "lightSecondaryContainer", &ThemeConfig::lightSecondaryContainer),
    colour("dark", "secondaryContainer", "darkSecondaryContainer", &ThemeConfig::darkSecondaryContainer),
    colour(nullptr, "disabled", "disabled", &ThemeConfig::disabled),
    colour(nullptr, "disabledLight", "disabledLight", &ThemeConfig::disabledLight),
    colour("delay", "excellent", "delayExcellent", &ThemeConfig::delayExcellent),
    colour("delay", "good", "delayGood", &ThemeConfig::delayGood),
    colour("delay", "medium", "delayMedium", &ThemeConfig::delayMedium),
    colour("delay", "slow", "delaySlow", &ThemeConfig::delaySlow),
    colour("delay", "timeout", "delayTimeout", &ThemeConfig::delayTimeout),
    colour("brand", "telegram", "brandTelegram", &ThemeConfig::brandTelegram),
    colour("brand", "customerServiceIcon", "brandCustomerServiceIcon", &ThemeConfig::brandCustomerServiceIcon),
};

// A gradient is taken only from a list, keeping its text elements.
std::optional<QStringList> gradientOf(const Json *value)
{
    // A null pointer and a value that is no list both count as unset, which lets the caller try
    // its next key. An empty list is different: it comes back as a set, empty list.
    if (!value || !value->is_array())
        return std::nullopt;
    QStringList colours;
    for (const Json &element : *value) {
        // Other elements are dropped: ["#111111", 5, "#222222"] gives two texts. Whether a text is
        // a colour is decided later, in parseGradientColors.
        if (element.is_string())
            colours << *asText(element);
    }
    return colours;
}

// The fall-backs are plain 0xRRGGBB numbers. QColor::fromRgb ignores the alpha bits and gives an
// opaque colour, so their zero top byte does not make them transparent.
QColor colourOr(const std::optional<QString> &text, QRgb fallback)
{
    return parseHexColor(text).value_or(QColor::fromRgb(fallback));
}

}  // namespace

std::optional<QList<QColor>> parseGradientColors(const std::optional<QStringList> &texts)
{
    if (!texts || texts->isEmpty())
        return std::nullopt;
    QList<QColor> colours;
    for (const QString &text : *texts) {
        if (auto colour = parseHexColor(text))
            colours << *colour;
    }
    // Counted after the skipping, since a gradient needs two stops: three texts with one readable
    // colour give no gradient at all, and the callers move on to their next choice.
    if (colours.size() < 2)
        return std::nullopt;
    return colours;
}

QColor ThemePreset::primaryColor() const
{
    // The same green as the default text of primary in the header and as the fall-back of
    // ThemeConfig's primary. Change them together, or a preset without a readable colour would no
    // longer match the default theme.
    return parseHexColor(primary).value_or(QColor::fromRgb(0x4ADE80));
}

ThemePreset ThemePreset::fromJson(const Json &object)
{
    using namespace configjson;
    // The fresh record supplies the fall-backs for id, name and primary, so those defaults are
    // stated once, in the header.
    ThemePreset preset;
    preset.id = textOr(object, "id", preset.id);
    preset.name = textOr(object, "name", preset.name);
    preset.primary = textOr(object, "primary", preset.primary);
    preset.darkBackground = text(object, "darkBackground");
    preset.darkBackgroundGradient = gradientOf(member(object, "darkBackgroundGradient"));
    preset.lightBackground = text(object, "lightBackground");
    preset.lightBackgroundGradient = gradientOf(member(object, "lightBackgroundGradient"));
    preset.customerServiceIcon = text(object, "customerServiceIcon");
    return preset;
}

Json ThemePreset::toJson() const
{
    Json json = Json::object();
    // These three have defaults and are written unconditionally; the optional members below appear
    // only when set, so a preset read back keeps them unset.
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

ThemeConfig ThemeConfig::fromJson(const Json &object)
{
    using namespace configjson;
    ThemeConfig theme;
    theme.mode = textOr(object, "mode", theme.mode);
    // An exact, case-sensitive match: "Advanced" counts as simple mode.
    const bool advanced = theme.mode == QLatin1String("advanced");

    // Looked up in simple mode too, because the primary colours sit directly in "colors".
    const Json *colors = objectOrAbsent(member(object, "colors"), "colors");
    // Starts as all null pointers, so in simple mode, or without "colors", each group counts as
    // absent.
    std::array<const Json *, kGroups.size()> groups{};
    if (advanced && colors) {
        for (size_t i = 0; i < kGroups.size(); ++i)
            groups[i] = objectOrAbsent(member(*colors, kGroups[i]), kGroups[i]);
    }
    // Maps a row's group name to the object to read from. A null name means "colors" itself; a
    // null result means there is no such object, and the row falls through to its flat key.
    auto container = [&](const char *group) -> const Json * {
        if (!group)
            return colors;
        for (size_t i = 0; i < kGroups.size(); ++i) {
            // The view compares characters. Comparing the two const char pointers would compare
            // addresses, and equal literals need not share one.
            if (std::string_view(kGroups[i]) == group)
                return groups[i];
        }
        return nullptr;
    };

    for (const auto &field : kRead) {
        if (field.advancedOnly && !advanced)
            continue;
        // Example in advanced mode: "#111111" as "surface" in the "dark" group and "#222222" as
        // the flat "darkSurface" give "#111111". Without the "dark" group, nested is null and the
        // flat key supplies "#222222".
        const Json *group = container(field.group);
        const Json *nested = group ? member(*group, field.nestedKey) : nullptr;
        if (field.colour) {
            // The text is not parsed here, so a nested text that is no hex colour still wins over
            // a good flat one, and the getter then answers with its built-in colour.
            auto value = nested ? text(*group, field.nestedKey) : std::nullopt;
            theme.*field.colour = value ? value : text(object, field.flatKey);
        } else {
            // A nested value that is no list falls through to the flat key, but an empty nested
            // list counts as set and wins. parseGradientColors later treats it like an absent one.
            auto value = gradientOf(nested);
            theme.*field.gradient = value ? value : gradientOf(member(object, field.flatKey));
        }
    }

    // When "allowCustomization" is given it decides, even as false against a true
    // "allowUserCustomTheme". The second key is the one toJson writes, so a written theme gets its
    // flag back through it.
    auto allow = boolean(object, "allowCustomization");
    theme.allowCustomization = allow ? *allow : booleanOr(object, "allowUserCustomTheme", false);
    theme.defaultPresetId = text(object, "defaultPresetId");

    if (const Json *presets = member(object, "presets"); presets && presets->is_array()) {
        QSet<QString> seen;
        for (const Json &element : *presets) {
            if (!element.is_object())
                continue;
            ThemePreset preset = ThemePreset::fromJson(element);
            // The number is the count of presets kept so far, so skipped elements do not count.
            // Three presets with the id "a" become "a", "a_1" and "a_2"; the first keeps its id,
            // so a defaultPresetId of "a" still names it.
            if (seen.contains(preset.id))
                preset.id += QLatin1Char('_') + QString::number(theme.presets.size());
            else
                seen.insert(preset.id);
            // Moved last: the id has to be read for the duplicate check before the preset is
            // handed over.
            theme.presets << std::move(preset);
        }
    }
    return theme;
}

ThemeConfig ThemeConfig::sectionFromJson(const Json *value)
{
    using namespace configjson;
    // The default record has no colour set, so hasBaseColors() is false for it and a caller can
    // tell that there is nothing to apply inline.
    if (!value || !value->is_object() || hasKey(*value, "url") || hasKey(*value, "dns"))
        return {};
    return fromJson(*value);
}

Json ThemeConfig::toJson() const
{
    Json json = Json::object();
    for (const auto &field : kWritten) {
        // The pointer to member is tested before it is used, as applying a null one is undefined.
        // A colour row with an unset value also reaches the second test, where its null gradient
        // pointer stops it.
        if (field.colour && this->*field.colour)
            json[field.key] = configjson::toJson(*(this->*field.colour));
        else if (field.gradient && this->*field.gradient)
            json[field.key] = configjson::toJson(*(this->*field.gradient));
    }
    // Written without a test, unlike the colours, because a bool has no unset state.
    json["allowUserCustomTheme"] = allowCustomization;
    return json;
}

// Every single colour that has a built-in fall-back, in field order.
#define TAMSEL_THEME_COLOURS(X)                                                                                        \
    X(primary, 0x4ADE80)                                                                                               \
    X(primaryDark, 0x22C55E)                                                                                           \
    X(primaryLight, 0x86EFAC)                                                                                          \
    X(darkBackground, 0x0F0F1A)                                                                                        \
    X(darkSurface, 0x1A1A2E)                                                                                           \
    X(darkSurfaceVariant, 0x16213E)                                                                                    \
    X(darkTextPrimary, 0xFFFFFF)                                                                                       \
    X(darkTextSecondary, 0xB3B3B3)                                                                                     \
    X(darkTextHint, 0x808080)                                                                                          \
    X(darkBorder, 0x2D2D3D)                                                                                            \
    X(lightBackground, 0xF8FAFC)                                                                                       \
    X(lightSurface, 0xFFFFFF)                                                                                          \
    X(lightSurfaceVariant, 0xEEF2FF)                                                                                   \
    X(lightTextPrimary, 0x0F172A)                                                                                      \
    X(lightTextSecondary, 0x475569)                                                                                    \
    X(lightTextHint, 0x64748B)                                                                                         \
    X(lightBorder, 0xE2E8F0)                                                                                           \
    X(success, 0x4ADE80)                                                                                               \
    X(warning, 0xF59E0B)                                                                                               \
    X(error, 0xEF4444)                                                                                                 \
    X(info, 0x3B82F6)                                                                                                  \
    X(decorPurple, 0x6366F1)                                                                                           \
    X(decorPurpleLight, 0x8B5CF6)                                                                                      \
    X(decorCyan, 0x06B6D4)                                                                                             \
    X(decorPink, 0xEC4899)                                                                                             \
    X(decorPinkLight, 0xF472B6)                                                                                        \
    X(decorBlue, 0x3B82F6)                                                                                             \
    X(decorBlueLight, 0x60A5FA)                                                                                        \
    X(lightSecondaryContainer, 0xDBEAFE)                                                                               \
    X(darkSecondaryContainer, 0x312E81)                                                                                \
    X(delayExcellent, 0x22C55E)                                                                                        \
    X(delayGood, 0x84CC16)                                                                                             \
    X(delayMedium, 0xEAB308)                                                                                           \
    X(delaySlow, 0xF97316)                                                                                             \
    X(delayTimeout, 0xEF4444)                                                                                          \
    X(brandTelegram, 0x2AABEE)                                                                                         \
    X(brandCustomerServiceIcon, 0xFF0000)

// Pastes the field name and "Color" into a getter, so the row (primary, 0x4ADE80) defines
// ThemeConfig::primaryColor(). The header declares the getters by hand; a row without its
// declaration does not compile.
#define TAMSEL_DEFINE_GETTER(field, rgb)                                                                               \
    QColor ThemeConfig::field##Color() const                                                                           \
    {                                                                                                                  \
        return colourOr(field, rgb);                                                                                   \
    }
// disabled and disabledLight have no row in the list, hence no fall-back colour and no getter;
// they are only read and written as texts.
TAMSEL_THEME_COLOURS(TAMSEL_DEFINE_GETTER)
#undef TAMSEL_DEFINE_GETTER

std::span<const ThemeConfig::NamedColour> ThemeConfig::colourGetters()
{
// Expands the same rows a second time, now into pairs of the field's name as text and the pointer
// to its getter.
#define TAMSEL_NAMED_GETTER(field, rgb) {#field, &ThemeConfig::field##Color},
    // Static storage is what keeps the returned span valid after the call; a plain local array
    // would be gone by then.
    static constexpr NamedColour kGetters[] = {TAMSEL_THEME_COLOURS(TAMSEL_NAMED_GETTER)};
#undef TAMSEL_NAMED_GETTER
    return kGetters;
}

#undef TAMSEL_THEME_COLOURS

QList<QColor> ThemeConfig::darkBackgroundGradientColors() const
{
    // A readable gradient takes precedence over the background colour. Replacing only
    // darkBackground, for example through copyWith, therefore leaves this result unchanged while
    // such a gradient is set.
    if (auto colours = parseGradientColors(darkBackgroundGradient))
        return *colours;
    if (auto background = parseHexColor(darkBackground))
        return {*background, *background, *background};
    // Reached only when darkBackground is unset or unreadable, so the first stop repeats that
    // field's fall-back from the colour list; keep the two equal. The other stops go through the
    // getters and so still follow configured surface colours.
    return {QColor::fromRgb(0x0F0F1A), darkSurfaceColor(), darkSurfaceVariantColor()};
}

QList<QColor> ThemeConfig::lightBackgroundGradientColors() const
{
    if (auto colours = parseGradientColors(lightBackgroundGradient))
        return *colours;
    if (auto background = parseHexColor(lightBackground))
        return {*background, *background, *background};
    // As in the dark version, the first stop repeats the fall-back of lightBackground. The order
    // of the others differs: here the variant comes before the plain surface.
    return {QColor::fromRgb(0xF8FAFC), lightSurfaceVariantColor(), lightSurfaceColor()};
}

QList<QColor> ThemeConfig::modeGlobalGradientColors() const
{
    // One readable colour is not enough to replace the pair: a list such as ["#111111", "oops"]
    // still gives both built-in colours. The direct gradient below follows the same rule.
    return parseGradientColors(modeGlobalGradient)
        .value_or(QList<QColor>{QColor::fromRgb(0x6366F1), QColor::fromRgb(0x8B5CF6)});
}

QList<QColor> ThemeConfig::modeDirectGradientColors() const
{
    return parseGradientColors(modeDirectGradient)
        .value_or(QList<QColor>{QColor::fromRgb(0xF59E0B), QColor::fromRgb(0xD97706)});
}

// Lays a choice of colours, such as a preset's, over this theme without changing it. An unset
// argument keeps the current value, so this call can replace a field but not clear it; a set but
// empty text or list does replace it.
ThemeConfig ThemeConfig::copyWith(QString primaryText, std::optional<QString> darkBackgroundText,
                                  std::optional<QStringList> darkGradient, std::optional<QString> lightBackgroundText,
                                  std::optional<QStringList> lightGradient,
                                  std::optional<QString> customerServiceIcon) const
{
    ThemeConfig copy = *this;
    // Replaced without a test, as primary is the one required argument. primaryDark and
    // primaryLight keep their values and are not derived from the new colour.
    copy.primary = std::move(primaryText);
    if (darkBackgroundText)
        copy.darkBackground = std::move(darkBackgroundText);
    if (darkGradient)
        copy.darkBackgroundGradient = std::move(darkGradient);
    if (lightBackgroundText)
        copy.lightBackground = std::move(lightBackgroundText);
    if (lightGradient)
        copy.lightBackgroundGradient = std::move(lightGradient);
    // The parameter shares its name with the preset's member, but the theme's field is
    // brandCustomerServiceIcon.
    if (customerServiceIcon)
        copy.brandCustomerServiceIcon = std::move(customerServiceIcon);
    return copy;
}

std::optional<ThemeConfigSource> ThemeConfigSource::fromJson(const Json *value)
{
    // The template helper handles the source record, and the lambda gives it the theme's own
    // reader. That reader is fromJson and not sectionFromJson, so the test for "url" and "dns"
    // keys is not applied by it.
    return readSectionSource<ThemeConfigSource>(value, [](const Json &o) { return ThemeConfig::fromJson(o); });
}

Json ThemeConfigSource::toJson() const
{
    // The counterpart of fromJson: the lambda writes the inline theme through ThemeConfig::toJson,
    // so the members left out there are missing here too.
    return writeSectionSource(*this, false, [](const ThemeConfig &theme) { return theme.toJson(); });
}

}  // namespace tamsel
