/*
 * Turns a node's name into a two-letter country code and from there into a flag image path. The
 * raw alias table is expanded once into prepared rows, which matchCountry walks in order until an
 * alias fits. countryCode and flagAssetPath put a cache in front of that walk, each with its own
 * map keyed by the full name, and flagSource and code() read through them. The caches and the
 * compiled word patterns belong to the instance and change during lookups, so calls on one matcher
 * must not overlap across threads. An application that shares its own matcher with QML hands it to
 * provide before the engine calls create.
 */
#include "connection/CountryMatcher.h"

#include <QList>
#include <QVariant>

#include <algorithm>

namespace tamsel {
namespace {

// Names the dynamic property on the engine through which provide passes the matcher to create;
// both must use the same key.
const char kEngineProperty[] = "_tamsel_country_matcher";

// The code must be two lower-case ASCII letters, since flagEmoji computes with them directly and
// the flag's file name is built from them.
struct Row {
    const char *code;
    QList<const char16_t *> aliases;  // before the row's flag emoji
};

// In the order the rows are tried; every row also answers to its flag emoji.
const QList<Row> &rows()
{
    // Built on the first call and kept for the life of the program. Moving a row changes the
    // answer for names that fit two rows.
    static const QList<Row> table = {
        {"cn", {u"中国", u"China", u"CN", u"大陆"}},
        {"hk", {u"香港", u"Hong Kong", u"HK", u"港"}},
        {"tw", {u"台湾", u"Taiwan", u"TW", u"台"}},
        {"mo", {u"澳门", u"Macao", u"Macau", u"MO"}},
        {"jp", {u"日本", u"Japan", u"JP", u"东京", u"Tokyo"}},
        {"kr", {u"韩国", u"Korea", u"KR", u"首尔", u"Seoul", u"南韩"}},
        {"sg", {u"新加坡", u"Singapore", u"SG", u"狮城"}},
        {"my", {u"马来西亚", u"Malaysia", u"MY", u"大马"}},
        {"th", {u"泰国", u"Thailand", u"TH", u"曼谷", u"Bangkok"}},
        {"vn", {u"越南", u"Vietnam", u"VN", u"胡志明"}},
        {"in", {u"印度", u"India", u"IN"}},
        {"id", {u"印尼", u"Indonesia", u"ID", u"印度尼西亚", u"雅加达"}},
        {"ph", {u"菲律宾", u"Philippines", u"PH", u"马尼拉"}},
        {"kh", {u"柬埔寨", u"Cambodia", u"KH", u"金边"}},
        {"mm", {u"缅甸", u"Myanmar", u"MM", u"Burma"}},
        {"la", {u"老挝", u"Laos"}},
        {"bd", {u"孟加拉", u"Bangladesh", u"BD"}},
        {"pk", {u"巴基斯坦", u"Pakistan", u"PK"}},
        {"lk", {u"斯里兰卡", u"Sri Lanka", u"LK"}},
        {"np", {u"尼泊尔", u"Nepal", u"NP"}},
        {"mn", {u"蒙古", u"Mongolia", u"MN"}},
        {"ae", {u"阿联酋", u"UAE", u"United Arab Emirates", u"AE", u"迪拜", u"Dubai"}},
        {"sa", {u"沙特", u"Saudi", u"Saudi Arabia", u"SA"}},
        {"il", {u"以色列", u"Israel", u"IL"}},
        {"tr", {u"土耳其", u"Turkey", u"TR", u"Türkiye"}},
        {"qa", {u"卡塔尔", u"Qatar", u"QA"}},
        {"kw", {u"科威特", u"Kuwait", u"KW"}},
        {"bh", {u"巴林", u"Bahrain", u"BH"}},
        {"om", {u"阿曼", u"Oman", u"OM"}},
        {"ir", {u"伊朗", u"Iran", u"IR"}},
        {"iq", {u"伊拉克", u"Iraq", u"IQ"}},
        {"kz", {u"哈萨克斯坦", u"Kazakhstan", u"KZ", u"哈萨克"}},
        {"uz", {u"乌兹别克斯坦", u"Uzbekistan", u"UZ"}},
        {"gb", {u"英国", u"UK", u"United Kingdom", u"GB", u"Britain", u"伦敦", u"London"}},
        {"de", {u"德国", u"Germany", u"DE", u"法兰克福", u"Frankfurt"}},
        {"fr", {u"法国", u"France", u"FR", u"巴黎", u"Paris"}},
        {"nl", {u"荷兰", u"Netherlands", u"NL", u"Holland", u"阿姆斯特丹"}},
        {"it", {u"意大利", u"Italy", u"IT", u"米兰", u"Milan"}},
        {"es", {u"西班牙", u"Spain", u"ES", u"马德里", u"Madrid"}},
        {"pt", {u"葡萄牙", u"Portugal", u"PT"}},
        {"ch", {u"瑞士", u"Switzerland", u"CH", u"苏黎世", u"Zurich"}},
        {"se", {u"瑞典", u"Sweden", u"SE", u"斯德哥尔摩"}},
        {"no", {u"挪威", u"Norway", u"NO"}},
        {"fi", {u"芬兰", u"Finland", u"FI", u"赫尔辛基"}},
        {"dk", {u"丹麦", u"Denmark", u"DK"}},
        {"ie", {u"爱尔兰", u"Ireland", u"IE", u"都柏林", u"Dublin"}},
        {"be", {u"比利时", u"Belgium", u"BE", u"布鲁塞尔"}},
        {"at", {u"奥地利", u"Austria", u"AT", u"维也纳"}},
        {"pl", {u"波兰", u"Poland", u"PL", u"华沙"}},
        {"cz", {u"捷克", u"Czech", u"CZ", u"布拉格"}},
        {"hu", {u"匈牙利", u"Hungary", u"HU", u"布达佩斯"}},
        {"ua", {u"乌克兰", u"Ukraine", u"UA", u"基辅"}},
        {"ru", {u"俄罗斯", u"Russia", u"RU", u"莫斯科", u"Moscow"}},
        {"ro", {u"罗马尼亚", u"Romania", u"RO"}},
        {"bg", {u"保加利亚", u"Bulgaria", u"BG"}},
        {"gr", {u"希腊", u"Greece", u"GR", u"雅典"}},
        {"rs", {u"塞尔维亚", u"Serbia", u"RS"}},
        {"hr", {u"克罗地亚", u"Croatia", u"HR"}},
        {"sk", {u"斯洛伐克", u"Slovakia", u"SK"}},
        {"si", {u"斯洛文尼亚", u"Slovenia", u"SI"}},
        {"ee", {u"爱沙尼亚", u"Estonia", u"EE"}},
        {"lv", {u"拉脱维亚", u"Latvia", u"LV"}},
        {"lt", {u"立陶宛", u"Lithuania", u"LT"}},
        {"lu", {u"卢森堡", u"Luxembourg", u"LU"}},
        {"is", {u"冰岛", u"Iceland", u"IS"}},
        {"md", {u"摩尔多瓦", u"Moldova", u"MD"}},
        {"us", {u"美国",        u"USA",      u"US",     u"United States",  u"America", u"洛杉矶",
                u"Los Angeles", u"LA",       u"纽约",   u"New York",       u"旧金山",  u"San Francisco",
                u"西雅图",      u"Seattle",  u"芝加哥", u"Chicago",        u"达拉斯",  u"Dallas",
                u"圣何塞",      u"San Jose", u"硅谷",   u"Silicon Valley", u"凤凰城",  u"Phoenix",
                u"亚特兰大",    u"Atlanta",  u"迈阿密", u"Miami",          u"华盛顿",  u"Washington"}},
        {"ca", {u"加拿大", u"Canada", u"CA", u"多伦多", u"Toronto", u"温哥华", u"Vancouver", u"蒙特利尔"}},
        {"mx", {u"墨西哥", u"Mexico", u"MX"}},
        {"br", {u"巴西", u"Brazil", u"BR", u"圣保罗"}},
        {"ar", {u"阿根廷", u"Argentina", u"AR", u"布宜诺斯艾利斯"}},
        {"cl", {u"智利", u"Chile", u"CL"}},
        {"pe", {u"秘鲁", u"Peru", u"PE"}},
        {"co", {u"哥伦比亚", u"Colombia", u"CO"}},
        {"ve", {u"委内瑞拉", u"Venezuela", u"VE"}},
        {"au", {u"澳大利亚", u"Australia", u"AU", u"悉尼", u"Sydney", u"墨尔本", u"Melbourne"}},
        {"nz", {u"新西兰", u"New Zealand", u"NZ", u"奥克兰", u"Auckland"}},
        {"za", {u"南非", u"South Africa", u"ZA", u"约翰内斯堡"}},
        {"eg", {u"埃及", u"Egypt", u"EG", u"开罗"}},
        {"ng", {u"尼日利亚", u"Nigeria", u"NG"}},
        {"ke", {u"肯尼亚", u"Kenya", u"KE"}},
        {"ma", {u"摩洛哥", u"Morocco", u"MA"}},
    };
    return table;
}

// The two regional-indicator symbols of a code's letters.
QString flagEmoji(const char *code)
{
    // For "cn", 'c' is 2 and 'n' is 13 letters after 'a', giving U+1F1E8 and U+1F1F3. Both lie
    // above U+FFFF, so they are built as UTF-32 and take four QChars in the result.
    const char32_t pair[] = {char32_t(0x1F1E6 + (code[0] - 'a')), char32_t(0x1F1E6 + (code[1] - 'a'))};
    return QString::fromUcs4(pair, 2);
}

// Picks the aliases that need word boundaries: one to three ASCII letters. As a plain substring
// "ID" would be found in "Madrid". A single Chinese character such as "港" is not ASCII, so it
// stays a substring search.
bool isShortAsciiWord(const QString &alias)
{
    if (alias.size() > 3 || alias.isEmpty())
        return false;
    for (QChar c : alias) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

// The table with each alias's forms made once: matching runs for every node name.
struct PreparedAlias {
    // The original spelling, needed beside the lower-case form for the exact search in names that
    // are not ASCII.
    QString text;
    QString lower;
    // Sends the alias through matchesWord instead of a substring search.
    bool word = false;
    // An ASCII-only name cannot hold it.
    bool nonAscii = false;
    // Its own spelling differs from its lower case one.
    bool cased = false;
};

bool isAscii(const QString &text)
{
    // True for an empty text as well, since there is no character to object to.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Keeps the position and alias order of the Row it was made from, so the first match is the same
// as in the raw table.
struct PreparedRow {
    QString code;
    QList<PreparedAlias> aliases;
};

const QList<PreparedRow> &preparedRows()
{
    // The lambda runs once, on the first lookup, and C++ guards that initialisation against
    // concurrent first calls.
    static const QList<PreparedRow> table = [] {
        QList<PreparedRow> out;
        for (const Row &row : rows()) {
            PreparedRow prepared{QString::fromLatin1(row.code), {}};
            QList<QString> aliases;
            for (const char16_t *alias : row.aliases)
                aliases << QString::fromUtf16(alias);
            // Appended last, the flag goes through the same preparation as the written aliases and
            // is tried after them.
            aliases << flagEmoji(row.code);
            // The values fill PreparedAlias by position: text, lower, word, nonAscii, cased. The
            // last three are all bool, so a changed field order would still compile but mix up
            // their meaning.
            for (const QString &alias : aliases)
                prepared.aliases.append(
                    {alias, alias.toLower(), isShortAsciiWord(alias), !isAscii(alias), alias != alias.toLower()});
            out.append(std::move(prepared));
        }
        return out;
    }();
    return table;
}

}  // namespace

CountryMatcher::CountryMatcher(QObject *parent) : QObject(parent) {}

CountryMatcher *CountryMatcher::create(QQmlEngine *engine, QJSEngine *)
{
    // An engine without the property yields a null QObject, which the cast passes on as null, and
    // the function goes on to make a new instance.
    if (auto *given = qobject_cast<CountryMatcher *>(engine->property(kEngineProperty).value<QObject *>())) {
        // Without this the engine would take ownership of the object returned here and delete a
        // matcher that belongs to the caller of provide.
        QJSEngine::setObjectOwnership(given, QJSEngine::CppOwnership);
        return given;
    }
    return new CountryMatcher(nullptr);
}

void CountryMatcher::provide(QQmlEngine &engine, CountryMatcher &matcher)
{
    // Stored as a plain QObject pointer because create asks for exactly that type. The property
    // does not keep the matcher alive.
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&matcher));
}

// Expects both arguments in lower case. It is const for its callers, yet adds to the mutable
// m_patterns the first time an alias is asked for.
bool CountryMatcher::matchesWord(const QString &lowerName, const QString &lowerAlias) const
{
    // The alias goes in unescaped, which works because word aliases consist of letters only. "hk"
    // becomes \bhk\b: it matches "hk-01" and "节点hk", but not "hk01", where the digit continues the
    // word.
    const QString pattern = QStringLiteral("\\b") + lowerAlias + QStringLiteral("\\b");
    auto it = m_patterns.find(pattern);
    if (it == m_patterns.end())
        // Without Unicode properties \b sees only ASCII letters, digits and "_" as word characters.
        it = m_patterns.insert(pattern, QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    return it->match(lowerName).hasMatch();
}

// Returns at the first alias that fits, so table order settles names with two countries: "US-HK
// 01" gives "hk", because that row comes before "us". An empty name gives nothing.
std::optional<QString> CountryMatcher::matchCountry(const QString &name) const
{
    const QString lower = name.toLower();
    // On an ASCII name a whole word can match only where its letters occur,
    // which spares most names the pattern.
    const bool ascii = isAscii(lower);
    // Tested apart from the lower-case form because lower-casing can turn a name into pure ASCII:
    // the Kelvin sign U+212A becomes "k".
    const bool asciiName = isAscii(name);
    for (const PreparedRow &row : preparedRows()) {
        for (const PreparedAlias &alias : row.aliases) {
            bool found = false;
            if (alias.word)
                found = (!ascii || lower.contains(alias.lower)) && matchesWord(lower, alias.lower);
            else if (!(asciiName && alias.nonAscii))
                // An ASCII name holds an alias exactly when its lower case form holds the alias's.
                found = lower.contains(alias.lower) || (alias.cased && !asciiName && name.contains(alias.text));
            if (found)
                return row.code;
        }
    }
    return std::nullopt;
}

std::optional<QString> CountryMatcher::countryCode(const QString &name)
{
    // A lookup by iterator tells a stored miss from an unknown name; a stored empty optional is
    // returned without walking the table again.
    if (auto it = m_codes.constFind(name); it != m_codes.constEnd())
        return *it;
    const std::optional<QString> code = matchCountry(name);
    m_codes.insert(name, code);
    return code;
}

std::optional<QString> CountryMatcher::flagAssetPath(const QString &name)
{
    // Asked first, so a repeated request neither builds the string nor touches the code cache.
    if (auto it = m_flagPaths.constFind(name); it != m_flagPaths.constEnd())
        return *it;
    std::optional<QString> path;
    // "HK 01" has the code "hk" and gets "assets/images/icon/svg/country/hk.svg". The call also
    // fills m_codes. Without a country the path stays empty, and that miss is stored too.
    if (const std::optional<QString> code = countryCode(name))
        path = QString::fromUtf16(kFlagFolder) + *code + QStringLiteral(".svg");
    m_flagPaths.insert(name, path);
    return path;
}

// Never computes or stores anything. An empty outer optional means the name was not looked up
// since the last clear; a filled outer with an empty inner one means it was, without finding a
// country.
std::optional<std::optional<QString>> CountryMatcher::cachedCode(const QString &name) const
{
    if (auto it = m_codes.constFind(name); it != m_codes.constEnd())
        return *it;
    return std::nullopt;
}

void CountryMatcher::clearCache()
{
    // Both maps are emptied together because the paths are derived from the codes. The patterns
    // depend on the alias table alone and remain valid.
    m_codes.clear();
    m_flagPaths.clear();
}

QString CountryMatcher::flagSource(const QString &name)
{
    const std::optional<QString> path = flagAssetPath(name);
    // Turns the missing path into an empty string, since QML receives a plain QString here.
    return path ? sourceOfAsset(*path) : QString();
}

QStringList CountryMatcher::countryCodes()
{
    QStringList codes;
    for (const Row &row : rows())
        codes << QString::fromLatin1(row.code);
    return codes;
}

QString CountryMatcher::sourceOfAsset(const QString &assetPath)
{
    // The asset path must not begin with a slash, as the prefix already ends in one; kFlagFolder
    // follows this.
    return QStringLiteral("qrc:/") + assetPath;
}

}  // namespace tamsel
