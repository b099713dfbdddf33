// The theme section of the configuration, and every colour read from it; the
// record written by toJson and read again gives the same toJson. The writer
// leaves out the mode, so an advanced record comes back in simple mode: for it
// the second round gives what the first one gave.
#include "FuzzSupport.h"
#include "config/ThemeConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    const std::optional<Json> root = tamsel::fuzz::jsonFrom(data, size);
    if (!root)
        return 0;
    ThemeConfig theme;
    try {
        theme = ThemeConfig::sectionFromJson(&*root);
        if (const std::optional<ThemeConfigSource> source = ThemeConfigSource::fromJson(&*root))
            (void)source->toJson();
    } catch (const std::exception &) {
        return 0;
    }
    for (const ThemeConfig::NamedColour &c : ThemeConfig::colourGetters())
        FUZZ_CHECK((theme.*c.get)().isValid());
    for (const QList<QColor> &list : {theme.darkBackgroundGradientColors(), theme.lightBackgroundGradientColors(),
                                      theme.modeGlobalGradientColors(), theme.modeDirectGradientColors()})
        FUZZ_CHECK(list.size() >= 2);
    for (const ThemePreset &preset : theme.presets) {
        FUZZ_CHECK(preset.primaryColor().isValid());
        const Json written = preset.toJson();
        FUZZ_CHECK(ThemePreset::fromJson(written).toJson() == written);
    }
    const Json written = theme.toJson();
    const Json again = ThemeConfig::fromJson(written).toJson();
    if (theme.isAdvanced())
        FUZZ_CHECK(ThemeConfig::fromJson(again).toJson() == again);
    else
        FUZZ_CHECK(again == written);
    return 0;
}
