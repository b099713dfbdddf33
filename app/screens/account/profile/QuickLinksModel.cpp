/*
 * Serves a flat list of links to QML, each paired with an icon worked out in advance. setLinks
 * stores the links and the brightness, then has iconOf choose each icon, and setAssetFolder runs
 * the same choice again for a new folder. data only reads the stored results, so drawing a row
 * does not look for files. The links and icons are parallel lists: row n of one belongs to row n
 * of the other.
 */
#include "screens/account/profile/QuickLinksModel.h"

#include "screens/account/profile/QuickLinkSvgProvider.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace tamsel {
namespace {

// Order counts: the same links in another order are a change, since rows are compared by position.
bool sameLinks(const QList<QuickLink> &a, const QList<QuickLink> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QuickLink &x = a.at(i);
        const QuickLink &y = b.at(i);
        if (x.name != y.name || x.url != y.url || x.iconDark != y.iconDark || x.iconLight != y.iconLight
            || x.iconSvgDark != y.iconSvgDark || x.iconSvgLight != y.iconSvgLight)
            return false;
    }
    return true;
}

// The first of the two that is present and not empty, and whether it was the first.
std::optional<std::pair<QString, bool>> firstOf(const std::optional<QString> &preferred,
                                                const std::optional<QString> &other)
{
    // Text of spaces alone counts as missing, but a value that passes is returned untrimmed.
    if (preferred && !preferred->trimmed().isEmpty())
        return std::pair{*preferred, true};
    if (other && !other->trimmed().isEmpty())
        return std::pair{*other, false};
    return std::nullopt;
}

}  // namespace

QuickLinksModel::QuickLinksModel(QObject *parent) : QAbstractListModel(parent) {}

int QuickLinksModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_links.size());
}

QVariant QuickLinksModel::data(const QModelIndex &index, int role) const
{
    // Rejects rows outside the list before the unchecked at() calls on both lists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QuickLink &link = m_links.at(index.row());
    const Icon &icon = m_icons.at(index.row());
    switch (role) {
    case NameRole:
        return link.name;
    case UrlRole:
        return link.url;
    case IconKindRole:
        return icon.kind;
    case IconSourceRole:
        return icon.source;
    case FallbackRole:
        return icon.fallback;
    default:
        return {};
    }
}

QHash<int, QByteArray> QuickLinksModel::roleNames() const
{
    return {{NameRole, "name"},
            {UrlRole, "url"},
            {IconKindRole, "iconKind"},
            {IconSourceRole, "iconSource"},
            {FallbackRole, "fallbackSource"}};
}

bool QuickLinksModel::isAssetName(const QString &name)
{
    // Brand names such as "Disney+" or "TikTok_dark"; never a path.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_+.-]{0,63}$"));
    // The pattern admits single dots, so two in a row are refused separately: "a.b" passes, "a..b"
    // does not.
    return allowed.match(name).hasMatch() && !name.contains(QStringLiteral(".."));
}

QString QuickLinksModel::assetUrl(const QString &fileName) const
{
    // A resource folder already starts with a colon, so ":/assets" becomes "qrc:/assets"; a
    // directory needs a file URL instead.
    if (m_folder.startsWith(u':'))
        return QStringLiteral("qrc") + m_folder + u'/' + fileName;
    return QUrl::fromLocalFile(m_folder + u'/' + fileName).toString();
}

bool QuickLinksModel::hasAsset(const QString &fileName) const
{
    return QFileInfo(m_folder + u'/' + fileName).isFile();
}

QuickLinksModel::Icon QuickLinksModel::iconOf(int row) const
{
    const QuickLink &link = m_links.at(row);
    const QString brightness = m_dark ? QStringLiteral("dark") : QStringLiteral("light");
    const QString defaultFile = QStringLiteral("default_link_") + brightness + QStringLiteral(".svg");
    const bool hasDefault = hasAsset(defaultFile);
    const QString fallback = hasDefault ? assetUrl(defaultFile) : QString();

    // Markup for the current brightness comes first, but markup for the other one still wins over
    // a brand asset.
    const auto svg =
        m_dark ? firstOf(link.iconSvgDark, link.iconSvgLight) : firstOf(link.iconSvgLight, link.iconSvgDark);
    if (svg) {
        // The flag says whether the preferred markup was found, not whether it is dark. In dark
        // mode with only light markup it is false, which differs from m_dark, giving "svg:light";
        // in light mode with only dark markup, false equals false and gives "svg:dark".
        const bool darkMarkup = svg->second == m_dark;
        return Icon{darkMarkup ? QStringLiteral("svg:dark") : QStringLiteral("svg:light"),
                    QuickLinkSvgProvider::sourceOf(svg->first), fallback};
    }
    // Only one name is tried. If the preferred one has no asset, the choice moves on to the
    // default icon, not to the other brightness's name.
    const auto brand = m_dark ? firstOf(link.iconDark, link.iconLight) : firstOf(link.iconLight, link.iconDark);
    if (brand) {
        const QString name = brand->first.trimmed();
        if (isAssetName(name) && hasAsset(name + QStringLiteral(".svg")))
            return Icon{QStringLiteral("brand:") + name, assetUrl(name + QStringLiteral(".svg")), fallback};
    }
    // The default is the source itself here, so there is nothing further to fall back on.
    if (hasDefault)
        return Icon{QStringLiteral("default:") + brightness, fallback, QString()};
    return Icon{QStringLiteral("glyph"), QString(), QString()};
}

void QuickLinksModel::setLinks(QList<QuickLink> links, bool dark)
{
    // An unchanged list keeps its delegates, which a reset would rebuild.
    if (dark == m_dark && sameLinks(links, m_links) && m_icons.size() == links.size())
        return;
    const int before = count();
    beginResetModel();
    m_links = std::move(links);
    // Links and brightness must be in place before the loop, because iconOf reads both members.
    m_dark = dark;
    m_icons.clear();
    for (int i = 0; i < int(m_links.size()); ++i)
        m_icons.append(iconOf(i));
    endResetModel();
    // Sent after the reset has ended, so that listeners read the finished list.
    if (before != count())
        emit countChanged();
}

void QuickLinksModel::setAssetFolder(const QString &folder)
{
    beginResetModel();
    m_folder = folder;
    // A new folder can change an icon's kind as well as its address, as both depend on which files
    // exist.
    for (int i = 0; i < int(m_icons.size()); ++i)
        m_icons[i] = iconOf(i);
    endResetModel();
}

}  // namespace tamsel
