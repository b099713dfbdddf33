/*
 * Turns a subscription into list rows and keeps them in step with the connection, theme, texts and
 * matcher. rebuild() splits the nodes into real ones and information entries and makes every row;
 * later changes pass through refreshRowsWithFlags(), which recomputes the rows in place and
 * reports only those that differ. Each setter ignores an unchanged value, stores the new one,
 * refreshes what depends on it and then emits its signal, so listeners find the rows already up to
 * date. The automatic row is kept apart in refreshAuto(), which ends both the rebuild and the
 * refresh path.
 */
#include "screens/nodes/NodeListModel.h"

#include "connection/CountryMatcher.h"
#include "connection/NodeDisplayName.h"
#include "connection/ProxyService.h"
#include "l10n/LookupS.h"
#include "l10n/Texts.h"
#include "screens/nodes/DelayBadge.h"
#include "theme/Theme.h"
#include "util/Async.h"

namespace tamsel {
namespace {

// Keeps "no value" apart from an empty text: a missing one becomes JSON null, not "".
Json textOrNull(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// Writes alpha first, padded to eight digits: opaque red gives "#FFFF0000", and a fully
// transparent black "#00000000" rather than "#0".
QString argbText(const QColor &colour)
{
    return QStringLiteral("#%1").arg(colour.rgba(), 8, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

NodeListModel::NodeListModel(QObject *parent)
    : QAbstractListModel(parent), m_ownMatcher(std::make_unique<CountryMatcher>(nullptr))
{
    // Gives the automatic row its label before any input is set; m_autoShown is still false, so
    // this first call stores its values.
    refreshAuto();
}

NodeListModel::~NodeListModel() = default;

// m_matcher is a QPointer, so the list falls back to its own matcher both when none was set and
// when the given one has been destroyed.
CountryMatcher &NodeListModel::matcherRef() const
{
    return m_matcher ? *m_matcher : *m_ownMatcher;
}

const S &NodeListModel::strings() const
{
    return m_texts ? m_texts->strings() : lookupS(u"zh", u"CN");
}

const ThemeConfig &NodeListModel::themeRecord() const
{
    static const ThemeConfig builtIn;
    return m_theme ? m_theme->record() : builtIn;
}

void NodeListModel::setProxyService(ProxyService *service)
{
    if (service == m_service)
        return;
    // Cut the old link first, or the previous service would go on refreshing this list. On the
    // first call the connection is empty and this does nothing.
    disconnect(m_serviceConnection);
    m_service = service;
    if (m_service)
        m_serviceConnection = connect(m_service, &ProxyService::changed, this, &NodeListModel::refreshRows);
    // The new service may already hold delays, so the rows are read again without waiting for its
    // signal; with a null service they lose their badges.
    refreshRows();
    emit inputsChanged();
}

void NodeListModel::setTheme(Theme *theme)
{
    if (theme == m_theme)
        return;
    disconnect(m_themeConnection);
    m_theme = theme;
    if (m_theme)
        m_themeConnection = connect(m_theme, &Theme::changed, this, &NodeListModel::refreshBadges);
    // Cached badges hold colours of the old theme, so a plain refreshRows() would bring those
    // back.
    refreshBadges();
    emit inputsChanged();
}

void NodeListModel::setTexts(Texts *texts)
{
    if (texts == m_texts)
        return;
    disconnect(m_textsConnection);
    m_texts = texts;
    if (m_texts)
        m_textsConnection = connect(m_texts, &Texts::languageChanged, this, &NodeListModel::refreshBadges);
    refreshBadges();
    emit inputsChanged();
}

void NodeListModel::setMatcher(CountryMatcher *matcher)
{
    if (matcher == m_matcher)
        return;
    m_matcher = matcher;
    // This is the one refresh that looks the flags up again; the others keep them, as they depend
    // on the name and the matcher alone.
    refreshRowsWithFlags(true);
    emit inputsChanged();
}

QVariant NodeListModel::subscriptionValue() const
{
    return m_subscription ? QVariant::fromValue(*m_subscription) : QVariant();
}

void NodeListModel::setSubscriptionValue(const QVariant &value)
{
    // A value of another type, such as an undefined one from QML, empties the list. It stores an
    // empty Subscription, so subscriptionValue() then returns that and not an invalid QVariant.
    if (value.canConvert<Subscription>())
        setSubscription(value.value<Subscription>());
    else
        setSubscription(Subscription{});
}

void NodeListModel::setSubscription(const Subscription &subscription)
{
    // Before the first call m_subscription has no value, so even an empty subscription gets past
    // this check and is announced.
    if (m_subscription && *m_subscription == subscription)
        return;
    m_subscription = subscription;
    rebuild();
    emit inputsChanged();
}

void NodeListModel::setSelectedNode(const QString &node)
{
    if (node == m_selectedNode)
        return;
    m_selectedNode = node;
    // Updates the old and the new row alike, and the automatic row's selected state through
    // refreshAuto().
    refreshRows();
    emit inputsChanged();
}

void NodeListModel::setAutoSelectedNode(const QString &node)
{
    if (node == m_autoSelectedNode)
        return;
    m_autoSelectedNode = node;
    refreshAuto();
    emit inputsChanged();
}

void NodeListModel::setHasValidSubscription(bool valid)
{
    if (valid == m_hasValidSubscription)
        return;
    m_hasValidSubscription = valid;
    emit inputsChanged();
}

void NodeListModel::setRefreshing(bool refreshing)
{
    if (refreshing == m_refreshing)
        return;
    m_refreshing = refreshing;
    emit inputsChanged();
}

void NodeListModel::setInfoExpanded(bool expanded)
{
    if (expanded == m_infoExpanded)
        return;
    m_infoExpanded = expanded;
    emit infoChanged();
}

bool NodeListModel::isAutoSelected() const
{
    return isAutoSelectName(m_selectedNode);
}

NodeListModel::Measures NodeListModel::measures() const
{
    if (!m_service)
        return {};
    return {m_service->delayResults(), m_service->testingNodes(), m_service->isDelayTesting()};
}

// The result of updateRow() is not needed here: rebuild() calls this inside a model reset, which
// makes views read all rows anew.
NodeListModel::Row NodeListModel::rowFor(const ProxyNode &node, const Measures &measures) const
{
    Row row;
    row.name = node.name;
    row.display = stripFlagEmoji(node.name);
    setFlagParts(row);
    updateRow(row, measures);
    return row;
}

void NodeListModel::setFlagParts(Row &row) const
{
    CountryMatcher &matcher = matcherRef();
    row.flag = matcher.countryCode(row.name);
    row.flagSource = matcher.flagSource(row.name);
}

// Compares before writing, so a row that comes out the same is left alone and causes no
// dataChanged.
bool NodeListModel::updateRow(Row &row, const Measures &measures) const
{
    const bool selected = row.name == m_selectedNode;
    const std::optional<int> delay = measures.delays.value(row.name);
    std::optional<QString> badgeText;
    std::optional<QColor> badgeColor;
    if (delay) {
        const DelayBadge badge = badgeOf(*delay);
        badgeText = badge.text;
        badgeColor = badge.color;
    }
    QString trailing;
    // The order decides. A node under test shows the spinner even if it has an old delay; in a
    // full run only nodes without a delay wait, so one with 128 keeps "128ms" until its own test
    // begins.
    if (measures.testing.contains(row.name))
        trailing = QStringLiteral("testing");
    else if (measures.testingAll && !delay)
        trailing = QStringLiteral("waiting");
    else if (delay)
        trailing = QStringLiteral("badge");
    else
        trailing = QStringLiteral("none");
    if (selected == row.selected && trailing == row.trailing && badgeText == row.badge && badgeColor == row.badgeColor)
        return false;
    row.selected = selected;
    row.trailing = std::move(trailing);
    row.badge = std::move(badgeText);
    row.badgeColor = badgeColor;
    return true;
}

void NodeListModel::rebuild()
{
    // The lists may change only between the begin and end calls, or views would hold indexes to
    // rows that are gone.
    beginResetModel();
    m_nodes.clear();
    m_rows.clear();
    m_infoRows.clear();
    if (m_subscription) {
        m_nodes.reserve(m_subscription->nodes.size());
        for (const ProxyNode &node : m_subscription->nodes) {
            // Information entries never reach m_nodes, which is why testNode() and isPickable() do
            // not find them.
            if (isPlaceholderNode(node.server, Json(node.port)))
                m_infoRows << stripFlagEmoji(node.name);
            else
                m_nodes << node;
        }
    }
    // One snapshot serves all rows, so they agree with each other and the service is not asked
    // once per node.
    const Measures now = measures();
    m_rows.reserve(m_nodes.size());
    for (const ProxyNode &node : m_nodes)
        m_rows << rowFor(node, now);
    endResetModel();
    emit countChanged();
    emit infoChanged();
    refreshAuto();
}

// Returns a copy, because a later insert into the hash may move its entries. The key is the delay
// alone, so refreshBadges() has to empty the cache when texts or colours change.
DelayBadge NodeListModel::badgeOf(int delay) const
{
    auto it = m_badges.constFind(delay);
    if (it == m_badges.constEnd())
        it = m_badges.insert(delay, DelayBadge::of(delay, strings(), themeRecord()));
    return *it;
}

void NodeListModel::refreshBadges()
{
    m_badges.clear();
    refreshRows();
}

void NodeListModel::refreshRows()
{
    refreshRowsWithFlags(false);
}

void NodeListModel::refreshRowsWithFlags(bool flags)
{
    // Contiguous runs of changed rows, each reported once.
    const Measures now = measures();
    qsizetype first = -1;
    // Runs one step past the last row so that a run reaching the end is closed too. With six rows
    // and changes in 2, 3 and 5, it reports 2 to 3 at i = 4 and 5 to 5 at i = 6.
    for (qsizetype i = 0; i <= m_rows.size(); ++i) {
        bool changedHere = false;
        if (i < m_rows.size()) {
            Row &row = m_rows[i];
            if (flags) {
                // Copies of the old flag, as setFlagParts() overwrites both fields.
                const std::optional<QString> flag = row.flag;
                const QString source = row.flagSource;
                setFlagParts(row);
                changedHere = flag != row.flag || source != row.flagSource;
            }
            // updateRow() stands on the left so that it runs even when the flag has changed; the
            // other way round, the short circuit would skip it and leave the row's badge and
            // selection old.
            changedHere = updateRow(row, now) || changedHere;
        }
        if (changedHere && first < 0)
            first = i;
        if (!changedHere && first >= 0) {
            // No roles are named, which tells views that any role of these rows may have changed.
            emit dataChanged(index(int(first)), index(int(i - 1)));
            first = -1;
        }
    }
    refreshAuto();
}

void NodeListModel::refreshAuto()
{
    const S &texts = strings();
    QString label = m_autoSelectedNode.isEmpty() ? texts.autoSelect() : texts.autoSelectedNode(m_autoSelectedNode);
    std::optional<QString> badge;
    std::optional<QColor> colour;
    // The badge needs a resolved node and a service that holds a delay for it; otherwise badge and
    // colour stay empty.
    if (!m_autoSelectedNode.isEmpty() && m_service) {
        if (const std::optional<int> delay = m_service->delayResults().value(m_autoSelectedNode)) {
            const DelayBadge made = DelayBadge::of(*delay, texts, themeRecord());
            badge = made.text;
            colour = made.color;
        }
    }
    const bool selected = isAutoSelected();
    // A delay run calls this again and again, so autoChanged is emitted only when something shown
    // differs. m_autoShown lets the very first result through even if it equals the defaults.
    if (m_autoShown && label == m_autoLabel && badge == m_autoBadge && colour == m_autoBadgeColor
        && selected == m_autoShownSelected)
        return;
    m_autoShown = true;
    m_autoShownSelected = selected;
    m_autoLabel = label;
    m_autoBadge = badge;
    m_autoBadgeColor = colour;
    emit autoChanged();
}

// True means that a test was started, not that it succeeded. The test runs detached, and its
// result comes back through the service's changed signal. With equal names the first node is
// measured.
bool NodeListModel::testNode(const QString &name)
{
    if (!m_hasValidSubscription || !m_service || !m_service->isSingleNodeTestEnabled())
        return false;
    for (const ProxyNode &node : m_nodes) {
        if (node.name == name) {
            runDetached(m_service->testNodeDelay(node), QStringLiteral("[NodeList] 单节点测速失败: "));
            return true;
        }
    }
    return false;
}

bool NodeListModel::isPickable(const QString &name) const
{
    if (isAutoSelectName(name))
        return true;
    return std::any_of(m_nodes.begin(), m_nodes.end(), [&](const ProxyNode &node) { return node.name == name; });
}

Json NodeListModel::toJson() const
{
    Json out = Json::object();
    // Without information entries "info" is null, whatever m_infoExpanded says.
    if (m_infoRows.isEmpty()) {
        out["info"] = nullptr;
    } else {
        Json info = Json::object();
        info["expanded"] = m_infoExpanded;
        Json rows = Json::array();
        for (const QString &row : m_infoRows)
            rows.push_back(row.toStdString());
        info["rows"] = rows;
        out["info"] = info;
    }
    Json automatic = Json::object();
    automatic["label"] = m_autoLabel.toStdString();
    automatic["selected"] = isAutoSelected();
    automatic["badge"] = textOrNull(m_autoBadge);
    out["auto"] = automatic;
    Json rows = Json::array();
    for (const Row &row : m_rows) {
        Json r = Json::object();
        r["name"] = row.name.toStdString();
        r["display"] = row.display.toStdString();
        r["flag"] = textOrNull(row.flag);
        r["selected"] = row.selected;
        r["trailing"] = row.trailing.toStdString();
        r["badge"] = textOrNull(row.badge);
        r["badgeColor"] = row.badgeColor ? Json(argbText(*row.badgeColor).toStdString()) : Json(nullptr);
        rows.push_back(r);
    }
    out["rows"] = rows;
    out["refreshing"] = m_refreshing;
    return out;
}

int NodeListModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children: a valid parent is one of its own rows and must give 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NodeListModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indexes, rows out of range and indexes of another model before m_rows is
    // read.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case DisplayRole:
        return row.display;
    case NameRole:
        return row.name;
    // QML gets "" for a missing flag, while toJson() keeps it as null.
    case FlagRole:
        return row.flag.value_or(QString());
    case FlagSourceRole:
        return row.flagSource;
    case SelectedRole:
        return row.selected;
    case TrailingRole:
        return row.trailing;
    case BadgeRole:
        return row.badge.value_or(QString());
    case BadgeColorRole:
        // Without a delay the colour is fully transparent, so a delegate that binds it always gets
        // a valid QColor.
        return row.badgeColor.value_or(QColor(Qt::transparent));
    default:
        return {};
    }
}

QHash<int, QByteArray> NodeListModel::roleNames() const
{
    return {
        {NameRole, "name"},         {DisplayRole, "display"},   {FlagRole, "flag"},   {FlagSourceRole, "flagSource"},
        {SelectedRole, "selected"}, {TrailingRole, "trailing"}, {BadgeRole, "badge"}, {BadgeColorRole, "badgeColor"},
    };
}

}  // namespace tamsel
