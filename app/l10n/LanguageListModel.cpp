/*
 * Fills the language list from the provider's supported codes and two fixed tables, and marks the
 * row of the current locale. The provider comes through the constructor or, for an object made by
 * QML, from a property of the engine that is read once the component is complete. Both ways lead
 * to attach(), which ties localeChanged to rebuild(). choose() only asks the provider to switch:
 * the mark moves when localeChanged comes back, not in choose() itself.
 */
#include "l10n/LanguageListModel.h"

#include "util/Async.h"

#include <QLocale>

namespace tamsel {
namespace {

// provide() writes under this key and componentComplete() reads it, so both must use the same one.
const char kEngineProperty[] = "_tamsel_locale_provider";

// Up to two codes share one name, such as "ja" and "ja_JP"; a null second slot means there is only
// one.
struct NameEntry {
    const char *codes[2];
    const char *name;
};

const NameEntry kNames[] = {
    {{"zh_CN", nullptr}, "简体中文"},   {{"zh_TW", nullptr}, "繁體中文"},
    {{"en", "en_US"}, "English"},       {{"ja", "ja_JP"}, "日本語"},
    {{"ko", "ko_KR"}, "한국어"},        {{"ru", "ru_RU"}, "Русский"},
    {{"fa", "fa_IR"}, "فارسی"},         {{"vi", "vi_VN"}, "Tiếng Việt"},
    {{"ar", "ar_SA"}, "العربية"},       {{"fr", "fr_FR"}, "Français"},
    {{"de", "de_DE"}, "Deutsch"},       {{"es", "es_ES"}, "Español"},
    {{"pt", "pt_BR"}, "Português"},     {{"th", "th_TH"}, "ภาษาไทย"},
    {{"tr", "tr_TR"}, "Türkçe"},        {{"id", "id_ID"}, "Bahasa Indonesia"},
    {{"ms", "ms_MY"}, "Bahasa Melayu"},
};

struct FlagEntry {
    const char *code;
    const char *country;
};

// Independent of the names: "fr" has a name but no entry here, so its row gets an empty flag.
const FlagEntry kFlags[] = {
    {"zh_CN", "cn"}, {"zh_TW", "cn"}, {"en", "us"},    {"en_US", "us"}, {"en_GB", "gb"}, {"ja", "jp"},
    {"ja_JP", "jp"}, {"ko", "kr"},    {"ko_KR", "kr"}, {"vi", "vn"},    {"vi_VN", "vn"}, {"ru", "ru"},
    {"ru_RU", "ru"}, {"fa", "ir"},    {"fa_IR", "ir"}, {"ar", "sa"},    {"ar_SA", "sa"},
};

// An unknown code is kept as it is; otherwise all unknown codes would come out alike and count as
// the same language.
QString canonicalLanguage(const QString &code)
{
    const QLocale::Language language = QLocale::codeToLanguage(code);
    return language == QLocale::AnyLanguage ? code : QLocale::languageToCode(language);
}

// Works as canonicalLanguage does, with the same fallback for unknown codes.
QString canonicalTerritory(const QString &code)
{
    const QLocale::Territory territory = QLocale::codeToTerritory(code);
    return territory == QLocale::AnyTerritory ? code : QLocale::territoryToCode(territory);
}

}  // namespace

LanguageListModel::LanguageListModel(QObject *parent) : QAbstractListModel(parent)
{
    rebuild();
}

LanguageListModel::LanguageListModel(LocaleProvider &locale, QObject *parent) : QAbstractListModel(parent)
{
    attach(&locale);
}

void LanguageListModel::provide(QQmlEngine &engine, LocaleProvider &locale)
{
    // Stored as a plain QObject pointer, the type componentComplete() reads back. It must be set
    // before the page is created, because each model reads it only once.
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&locale));
}

void LanguageListModel::componentComplete()
{
    // Without an engine the rows from the constructor stay. Without the property the cast gives
    // null, and attach() falls back to the built-in section.
    if (QQmlEngine *engine = qmlEngine(this))
        attach(qobject_cast<LocaleProvider *>(engine->property(kEngineProperty).value<QObject *>()));
}

void LanguageListModel::attach(LocaleProvider *locale)
{
    // A provider given up must not go on triggering rebuilds. The pointer is a QPointer, so one
    // already destroyed reads as null here.
    if (m_locale)
        disconnect(m_locale, nullptr, this, nullptr);
    m_locale = locale;
    if (m_locale)
        connect(m_locale, &LocaleProvider::localeChanged, this, &LanguageListModel::rebuild);
    rebuild();
}

QString LanguageListModel::displayName(const QString &code)
{
    for (const NameEntry &e : kNames) {
        for (const char *c : e.codes) {
            // The null test comes first, as the second slot may be empty. Matching is exact, so
            // "ja" does not stand for other codes that begin with it.
            if (c && code == QLatin1String(c))
                return QString::fromUtf8(e.name);
        }
    }
    return code;
}

QString LanguageListModel::flagCode(const QString &code)
{
    for (const FlagEntry &e : kFlags) {
        if (code == QLatin1String(e.code))
            return QString::fromLatin1(e.country);
    }
    return {};
}

QString LanguageListModel::flagSource(const QString &countryCode)
{
    return QStringLiteral("qrc:/assets/images/icon/svg/country/") + countryCode + QStringLiteral(".svg");
}

bool LanguageListModel::sameLocale(const AppLocale &a, const AppLocale &b)
{
    if (canonicalLanguage(a.language) != canonicalLanguage(b.language))
        return false;
    // With one side empty the answer is no: a row "ja" is not marked while the locale is ja_JP.
    if (a.country.isEmpty() || b.country.isEmpty())
        return a.country.isEmpty() && b.country.isEmpty();
    return canonicalTerritory(a.country) == canonicalTerritory(b.country);
}

void LanguageListModel::rebuild()
{
    const I18nConfig i18n = m_locale ? m_locale->i18n() : I18nConfig{};
    const AppLocale current = m_locale ? m_locale->locale() : AppLocale{QStringLiteral("zh"), QStringLiteral("CN")};
    QList<Row> rows;
    for (const QString &code : i18n.supportedLocales)
        rows.append(
            {code, displayName(code), flagCode(code), sameLocale(LocaleProvider::parseLocaleCode(code), current)});

    // Compared position by position, so the same codes in another order count as a change. The
    // size test comes first and keeps the index within m_rows.
    bool sameCodes = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameCodes && i < rows.size(); ++i)
        sameCodes = rows[i].code == m_rows[i].code;
    if (!sameCodes) {
        // Taken before the move, which gives the new rows away; the signal waits until the reset
        // is over, so that listeners read the new count.
        const bool countChanges = rows.size() != m_rows.size();
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        if (countChanges)
            emit countChanged();
        return;
    }
    // In place: a tap's own row must not be destroyed under its handler.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].selected == m_rows[i].selected)
            continue;
        // Name and flag follow from the code alone, so with equal codes only the mark can differ.
        // A switch from en_US to ja_JP, both listed, signals just those two rows.
        m_rows[i].selected = rows[i].selected;
        const QModelIndex at = index(int(i));
        emit dataChanged(at, at, {SelectedRole});
    }
}

int LanguageListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invisible root has rows, and a row has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LanguageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case CodeRole:
        return row.code;
    case NameRole:
        return row.name;
    case FlagRole:
        return row.flag;
    case FlagSourceRole:
        // Without a flag there is no image, and a path built from an empty code would name no
        // country.
        return row.flag.isEmpty() ? QString() : flagSource(row.flag);
    case SelectedRole:
        return row.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> LanguageListModel::roleNames() const
{
    // QML delegates read the roles by these names, so renaming one breaks their bindings.
    return {{CodeRole, "code"},
            {NameRole, "name"},
            {FlagRole, "flag"},
            {FlagSourceRole, "flagSource"},
            {SelectedRole, "selected"}};
}

QString LanguageListModel::choose(const QString &code)
{
    // Not awaited, so the text below is returned whether or not the new choice has been saved by
    // then. Without a provider nothing switches and only the text comes back.
    if (m_locale)
        runDetached(m_locale->setLocale(code), QStringLiteral("[LanguageScreen] 切换语言失败: "));
    return displayName(code) + QStringLiteral(" ✓");
}

}  // namespace tamsel
