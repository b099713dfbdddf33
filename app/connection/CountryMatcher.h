#pragma once

#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tamsel {

// Finds the country a node's name points at, by an ordered table of aliases
// (names in several languages, ASCII codes, cities, the flag emoji): the first
// row with a matching alias wins. Short ASCII aliases ("HK", "LA") count only
// as whole words, so "HKT 02" and "JP01" match nothing. Results are cached per
// name, a miss included, until clearCache; views ask again on every repaint.
//
//     source: CountryMatcher.flagSource(name)
class CountryMatcher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr int kRowCount = 82;
    static constexpr char16_t kFlagFolder[] = u"assets/images/icon/svg/country/";

    // No default constructor: Qt 6.4 would call it instead of create().
    explicit CountryMatcher(QObject *parent);

    // The instance an engine's QML sees: the one given to provide(), else one owned by the engine.
    static CountryMatcher *create(QQmlEngine *engine, QJSEngine *);
    // Call before loading any QML; `matcher` must outlive the engine.
    static void provide(QQmlEngine &engine, CountryMatcher &matcher);

    // The lower-case two-letter code of the first matching row; uncached.
    std::optional<QString> matchCountry(const QString &name) const;
    std::optional<QString> countryCode(const QString &name);
    // "assets/images/icon/svg/country/<code>.svg"
    std::optional<QString> flagAssetPath(const QString &name);
    // What the code cache holds for a name: nothing when it was not asked yet.
    std::optional<std::optional<QString>> cachedCode(const QString &name) const;
    Q_INVOKABLE void clearCache();

    // For views: "" where there is no country.
    Q_INVOKABLE QString code(const QString &name) { return countryCode(name).value_or(QString()); }
    // The flag as an image URL ("qrc:/assets/...svg"), "" without one.
    Q_INVOKABLE QString flagSource(const QString &name);

    // Every row's code, in table order.
    static QStringList countryCodes();
    // The image URL of a flag asset path.
    static QString sourceOfAsset(const QString &assetPath);

private:
    bool matchesWord(const QString &lowerName, const QString &lowerAlias) const;

    QHash<QString, std::optional<QString>> m_codes;
    QHash<QString, std::optional<QString>> m_flagPaths;
    // Compiled word patterns by their text; kept across clearCache.
    mutable QHash<QString, QRegularExpression> m_patterns;
};

}  // namespace tamsel
