/*
 * Turns the configured community links and menu websites into two list models for one page. The
 * state object gets its services from the screen context, then rebuilds both lists from the
 * configuration at the start, on a configuration change and on a theme change. Static helpers
 * derive each row's brand key, icon, color and shown address. The models compare before they
 * reset, so an unchanged list leaves its view alone. Nothing is loaded until start() has run.
 */
#include "screens/support/contacts/ContactLinksModel.h"

#include "config/AppConfigService.h"
#include "ui/ExternalUrl.h"
#include "util/Log.h"

#include <QRegularExpression>

namespace tamsel {
namespace {

struct Brand {
    const char *key;
    const char *icon;
    const char *color;
};

// "x" picks its icon by theme.
constexpr Brand kBrands[] = {
    {"telegram", "telegram", "#2AABEE"},
    {"discord", "discord", "#5865F2"},
    {"x", nullptr, "#000000"},
    {"whatsapp", "whatsapp-icon", "#25D366"},
    {"facebook", "facebook-icon", "#1877F2"},
    {"instagram", "instagram-icon", "#E4405F"},
    {"reddit", "reddit", "#FF4500"},
    {"youtube", "youtube", "#FF0000"},
    {"line", "line", "#00C300"},
    {"linkedin", "linkedin", "#0A66C2"},
};
constexpr const char *kGenericColor = "#6366F1";

// Exact, case-sensitive search of the table, so callers pass a key already put through brandKey.
// The pointer refers to static data and stays valid; null means an unknown brand.
const Brand *brandOf(const QString &key)
{
    for (const Brand &b : kBrands) {
        if (key == QLatin1String(b.key))
            return &b;
    }
    return nullptr;
}

}  // namespace

QString ContactLinksModel::brandKey(const QString &platform)
{
    return platform == QLatin1String("twitter") ? QStringLiteral("x") : platform.toLower();
}

std::optional<QString> ContactLinksModel::brandIconName(const QString &key, bool dark)
{
    const Brand *b = brandOf(key);
    if (!b)
        return std::nullopt;
    // A null icon in the table marks the brand whose picture depends on the theme, unlike an
    // unknown brand, which has returned above.
    if (!b->icon)
        return dark ? QStringLiteral("X_dark") : QStringLiteral("X_light");
    return QString::fromLatin1(b->icon);
}

QString ContactLinksModel::brandColor(const QString &key)
{
    const Brand *b = brandOf(key);
    return QString::fromLatin1(b ? b->color : kGenericColor);
}

QString ContactLinksModel::shownAddress(const QString &url)
{
    // Built once and anchored at the start, so a scheme further inside the url stays, as do
    // schemes other than http and https.
    static const QRegularExpression scheme(QStringLiteral("^https?://"));
    QString shown = url;
    return shown.remove(scheme);
}

int ContactLinksModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows exist under the invisible root alone, so a valid parent has no children.
    return parent.isValid() ? 0 : int(m_links.size());
}

QVariant ContactLinksModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid, out-of-range and child indexes before at(), which requires a row within
    // the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Link &l = m_links.at(index.row());
    switch (role) {
    case NameRole:
        return l.name;
    case AddressRole:
        return l.address;
    case UrlRole:
        return l.url;
    case BrandRole:
        return l.brand;
    case IconRole:
        return l.icon;
    case ColorRole:
        return l.color;
    default:
        return {};
    }
}

QHash<int, QByteArray> ContactLinksModel::roleNames() const
{
    return {{NameRole, "name"},   {AddressRole, "address"}, {UrlRole, "url"},
            {BrandRole, "brand"}, {IconRole, "icon"},       {ColorRole, "color"}};
}

void ContactLinksModel::setLinks(QList<Link> links)
{
    // A reset makes views rebuild their rows. Website rows don't depend on the theme, so switching
    // it leaves that list untouched here.
    if (links == m_links)
        return;
    beginResetModel();
    m_links = std::move(links);
    endResetModel();
}

ContactLinksState::ContactLinksState(QObject *parent) : QObject(parent) {}

void ContactLinksState::componentComplete()
{
    SupportScreenContext *context = SupportScreenContext::of(qmlEngine(this));
    if (!context) {
        // Without a context the lists stay empty, reload() does nothing and open() returns false.
        appLog(QStringLiteral("[ContactLinksScreen] 没有客服页面上下文"));
        return;
    }
    start(*context);
}

void ContactLinksState::start(SupportScreenContext &context)
{
    // Just the first call counts; a second connection would run reload() twice for one
    // configuration change.
    if (m_services)
        return;
    // Keeps a pointer, not a copy, so the services must outlive their use here.
    m_services = &context.services;
    // A reload of the configuration shows while the page is open.
    connect(&m_services->config, &AppConfigService::configChanged, this, &ContactLinksState::reload);
    // The signal reports later changes only, so the current configuration is read here.
    reload();
}

void ContactLinksState::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    // Set before reload(), which picks the icons by it.
    m_dark = dark;
    reload();
    // Before start() has run, reload() returns without emitting, so this signal is what announces
    // the new theme then.
    emit changed();
}

void ContactLinksState::reload()
{
    // QML can assign dark before componentComplete has supplied the services.
    if (!m_services)
        return;
    QList<ContactLinksModel::Link> community;
    for (const CommunityLink &link : m_services->config.communityLinks()) {
        const QString key = ContactLinksModel::brandKey(link.platform);
        const std::optional<QString> icon = ContactLinksModel::brandIconName(key, m_dark);
        // The key "telegram" gives an icon path ending in "brand/telegram.svg"; an unknown key
        // gives an empty path and the generic color.
        community.append(
            {link.name, ContactLinksModel::shownAddress(link.url), link.url, key,
             icon ? QStringLiteral("qrc:/assets/images/icon/svg/brand/") + *icon + QStringLiteral(".svg") : QString(),
             ContactLinksModel::brandColor(key)});
    }
    QList<ContactLinksModel::Link> websites;
    for (const OfficialWebsite &site : m_services->config.menuWebsites())
        websites.append({site.name, ContactLinksModel::shownAddress(site.url), site.url, {}, {}, {}});
    // Both models are filled before changed goes out, so the counts and empty read from it already
    // match the new lists.
    m_community.setLinks(std::move(community));
    m_websites.setLinks(std::move(websites));
    emit changed();
}

bool ContactLinksState::open(const QString &url)
{
    return m_services && openExternalUrl(m_services->launcher, url);
}

Json ContactLinksState::toJson() const
{
    Json j = Json::object();
    Json community = Json::array();
    for (const ContactLinksModel::Link &l : m_community.links()) {
        Json row = Json::object();
        row["name"] = l.name.toStdString();
        row["address"] = l.address.toStdString();
        row["url"] = l.url.toStdString();
        row["brand"] = l.brand.toStdString();
        // Keeps the file name after the last slash, such as "X_dark.svg"; the generic icon becomes
        // null.
        row["icon"] = l.icon.isEmpty() ? Json(nullptr) : Json(l.icon.section(u'/', -1).toStdString());
        row["color"] = l.color.toStdString();
        community.push_back(std::move(row));
    }
    Json websites = Json::array();
    for (const ContactLinksModel::Link &l : m_websites.links()) {
        Json row = Json::object();
        row["name"] = l.name.toStdString();
        row["address"] = l.address.toStdString();
        row["url"] = l.url.toStdString();
        websites.push_back(std::move(row));
    }
    j["community"] = std::move(community);
    j["websites"] = std::move(websites);
    j["empty"] = empty();
    return j;
}

}  // namespace tamsel
