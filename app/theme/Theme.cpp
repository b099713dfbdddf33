/*
 * Turns the current record, the provider's mode and the system's setting into one ThemeData that
 * most property getters read; colors() and gradients() go to the record directly. A change signal
 * from any of the three sources runs refresh(), which rebuilds the data and emits changed so that
 * QML bindings read again. A QML engine gets its singleton from create(), which looks for the
 * instance provide() left in an engine property.
 */
#include "theme/Theme.h"

#include "util/ColorUtil.h"

namespace tamsel {

namespace {

const char kEngineProperty[] = "_tamsel_theme";

QVariantList toVariants(const QList<QColor> &colours)
{
    QVariantList out;
    for (const QColor &c : colours)
        out << c;
    return out;
}

}  // namespace

// Owns the record and the scheme that a Theme otherwise borrows by reference, for an engine that
// was given no instance.
struct Theme::Fallback {
    VorlaTheme current;
    SystemColorScheme scheme;
};

Theme::Theme(VorlaTheme &current, SystemColorScheme &scheme, ThemeProvider *provider, QObject *parent)
    : QObject(parent), m_current(current), m_scheme(scheme), m_provider(provider)
{
    if (m_provider)
        connect(m_provider, &ThemeProvider::changed, this, &Theme::refresh);
    connect(&m_current, &VorlaTheme::changed, this, &Theme::refresh);
    connect(&m_scheme, &SystemColorScheme::darkChanged, this, &Theme::refresh);
    // Fills m_data at once, so the getters have values before the first signal arrives.
    refresh();
}

// The delegated constructor binds its references to the objects on the heap. Moving the pointer
// into m_fallback afterwards does not move those objects, so the references stay valid for the
// life of this Theme.
Theme::Theme(std::unique_ptr<Fallback> fallback) : Theme(fallback->current, fallback->scheme, nullptr)
{
    m_fallback = std::move(fallback);
}

// Defined here because destroying the unique_ptr needs the complete Fallback type, which the
// header only declares.
Theme::~Theme() = default;

Theme *Theme::create(QQmlEngine *engine, QJSEngine *)
{
    if (auto *given = qobject_cast<Theme *>(engine->property(kEngineProperty).value<QObject *>())) {
        // The engine would otherwise take ownership of what create() returns and delete an object
        // that belongs to the caller of provide().
        QJSEngine::setObjectOwnership(given, QJSEngine::CppOwnership);
        return given;
    }
    return new Theme(std::make_unique<Fallback>());
}

void Theme::provide(QQmlEngine &engine, Theme &theme)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&theme));
}

void Theme::refresh()
{
    // The system's setting is the starting value and a mode of Light or Dark replaces it. With a
    // dark system, Light gives false, while System, no mode or no provider keeps true.
    bool dark = m_scheme.isDark();
    if (auto mode = m_provider ? m_provider->themeMode() : std::nullopt; mode && *mode != ThemeProvider::System)
        dark = *mode == ThemeProvider::Dark;
    // The data is replaced before the signal goes out, since bindings call the getters while
    // changed is being emitted.
    m_data = dark ? buildDarkTheme(m_current) : buildLightTheme(m_current);
    emit changed();
}

QVariantMap Theme::card() const
{
    const CardStyle &c = m_data.card;
    return {{QStringLiteral("color"), c.color},
            {QStringLiteral("elevation"), c.elevation},
            {QStringLiteral("radius"), c.radius},
            {QStringLiteral("borderColor"), c.borderColor},
            {QStringLiteral("borderWidth"), c.borderWidth}};
}

QVariantMap Theme::raisedButton() const
{
    const RaisedButtonStyle &b = m_data.raisedButton;
    return {{QStringLiteral("background"), b.background},
            {QStringLiteral("foreground"), b.foreground},
            {QStringLiteral("elevation"), b.elevation},
            {QStringLiteral("paddingHorizontal"), b.paddingHorizontal},
            {QStringLiteral("paddingVertical"), b.paddingVertical},
            {QStringLiteral("radius"), b.radius}};
}

QVariantMap Theme::inputField() const
{
    const InputFieldStyle &f = m_data.inputField;
    return {{QStringLiteral("fill"), f.fill},
            {QStringLiteral("padding"), f.padding},
            {QStringLiteral("radius"), f.radius},
            {QStringLiteral("borderColor"), f.borderColor.value_or(QColor(Qt::transparent))}};
}

QVariantMap Theme::textTheme() const
{
    QVariantMap styles;
    for (const TextStyleSpec &s : m_data.textTheme) {
        styles.insert(QString::fromLatin1(s.name), QVariantMap{{QStringLiteral("size"), s.size},
                                                               {QStringLiteral("weight"), s.weight},
                                                               {QStringLiteral("color"), s.color}});
    }
    return styles;
}

QVariantMap Theme::colors() const
{
    const ThemeConfig &record = m_current.current();
    QVariantMap out;
    // Each entry pairs a name with a pointer to a member function, called here on the record. A
    // getter added to that list reaches QML without a change here.
    for (const auto &getter : ThemeConfig::colourGetters())
        out.insert(QString::fromLatin1(getter.name), (record.*getter.get)());
    // The chat banner's card: the same configured colour, with the green of the
    // banner where the icon's own fallback is red.
    out.insert(QStringLiteral("customerService"),
               parseHexColor(record.brandCustomerServiceIcon).value_or(QColor::fromRgb(0x4ADE80)));
    return out;
}

QVariantMap Theme::gradients() const
{
    const ThemeConfig &record = m_current.current();
    return {{QStringLiteral("darkBackground"), toVariants(record.darkBackgroundGradientColors())},
            {QStringLiteral("lightBackground"), toVariants(record.lightBackgroundGradientColors())},
            {QStringLiteral("modeGlobal"), toVariants(record.modeGlobalGradientColors())},
            {QStringLiteral("modeDirect"), toVariants(record.modeDirectGradientColors())}};
}

}  // namespace tamsel
