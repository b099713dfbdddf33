/*
 * Runs the rules editor between the QML form and CustomRulesService. start() supplies the services
 * once; before that the texts that need them are empty and the actions do nothing. A tap starts a
 * coroutine that checks the input, awaits the service and then calls changeDone, which rebuilds
 * both row models and schedules a reload. The object may be destroyed during a wait, so each
 * coroutine takes a Lifetime watch first and leaves without touching members if it is no longer
 * alive.
 */
#include "screens/account/options/CustomRulesScreenState.h"

#include "connection/RulesReloadScheduler.h"
#include "core/CustomRulesService.h"
#include "l10n/S.h"
#include "shell/Navigator.h"
#include "shell/UiHost.h"
#include "util/Async.h"
#include "util/Clock.h"

#include <QUrl>
#include <QVariantList>

namespace tamsel {
namespace {

QVariantMap option(const QString &value, const QString &label, const QString &icon, const QString &color = {})
{
    return {{QStringLiteral("value"), value},
            {QStringLiteral("label"), label},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("color"), color}};
}

}  // namespace

// The order here is the order of the picker's rows, and selectType accepts nothing outside this
// list.
const QStringList &CustomRulesScreenState::ruleTypes()
{
    static const QStringList types{QStringLiteral("DOMAIN-SUFFIX"),  QStringLiteral("DOMAIN"),
                                   QStringLiteral("DOMAIN-KEYWORD"), QStringLiteral("IP-CIDR"),
                                   QStringLiteral("IP-CIDR6"),       QStringLiteral("GEOIP")};
    return types;
}

const QStringList &CustomRulesScreenState::policies()
{
    static const QStringList values{QStringLiteral("PROXY"), QStringLiteral("DIRECT"), QStringLiteral("REJECT")};
    return values;
}

// "DOMAIN-SUFFIX, example.com ,PROXY" gives the three trimmed parts, and parts after the third are
// dropped. A line without a comma becomes type "UNKNOWN" with the whole line as its value, so it
// still gets a row. A missing policy stays empty here, and policyOf then shows it as the proxy.
CustomRulesScreenState::ParsedRule CustomRulesScreenState::parseRuleLine(const QString &line)
{
    const QStringList parts = line.split(u',');
    if (parts.size() < 2)
        return {QStringLiteral("UNKNOWN"), line, QString()};
    return {parts[0].trimmed(), parts[1].trimmed(), parts.size() >= 3 ? parts[2].trimmed() : QString()};
}

QString CustomRulesScreenState::typeLabelOf(const S &s, const QString &type)
{
    if (type == QLatin1String("DOMAIN-SUFFIX"))
        return s.domainSuffix();
    if (type == QLatin1String("DOMAIN"))
        return s.exactDomain();
    if (type == QLatin1String("DOMAIN-KEYWORD"))
        return s.domainKeyword();
    if (type == QLatin1String("IP-CIDR"))
        return s.ipv4Cidr();
    if (type == QLatin1String("IP-CIDR6"))
        return s.ipv6Cidr();
    if (type == QLatin1String("GEOIP"))
        return s.countryRegion();
    // A line parsed as "UNKNOWN" therefore shows that word as its label.
    return type;
}

QString CustomRulesScreenState::typeIconOf(const QString &type)
{
    if (type == QLatin1String("DOMAIN-SUFFIX") || type == QLatin1String("DOMAIN"))
        return QStringLiteral("language");
    if (type == QLatin1String("DOMAIN-KEYWORD"))
        return QStringLiteral("info");
    if (type == QLatin1String("IP-CIDR") || type == QLatin1String("IP-CIDR6"))
        return QStringLiteral("network");
    if (type == QLatin1String("GEOIP"))
        return QStringLiteral("modeSmart");
    // Also covers stored types that the form does not offer, such as "UNKNOWN".
    return QStringLiteral("routing");
}

QString CustomRulesScreenState::typeHintOf(const QString &type)
{
    if (type == QLatin1String("DOMAIN-SUFFIX"))
        return QStringLiteral("example.com");
    if (type == QLatin1String("DOMAIN"))
        return QStringLiteral("www.example.com");
    if (type == QLatin1String("DOMAIN-KEYWORD"))
        return QStringLiteral("google");
    if (type == QLatin1String("IP-CIDR"))
        return QStringLiteral("192.168.0.0/16");
    if (type == QLatin1String("IP-CIDR6"))
        return QStringLiteral("2001:db8::/32");
    if (type == QLatin1String("GEOIP"))
        return QStringLiteral("CN");
    return {};
}

CustomRulesScreenState::Policy CustomRulesScreenState::policyOf(const S &s, const QString &policy)
{
    const QString upper = policy.toUpper();
    if (upper == QLatin1String("DIRECT"))
        return {s.direct(), QStringLiteral("#2196F3"), QStringLiteral("modeDirect")};
    if (upper == QLatin1String("REJECT"))
        return {s.reject(), QStringLiteral("#F44336"), QStringLiteral("cross")};
    // An empty policy ends here too. Only the label, colour and icon are derived; the row keeps
    // the policy text as it was stored.
    return {s.proxy(), QStringLiteral("#4CAF50"), QStringLiteral("modeGlobal")};
}

QString CustomRulesScreenState::hostOf(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString host = parsed.isValid() ? parsed.host() : QString();
    return host.isEmpty() ? url : host;
}

// The names listed here are the keys that rebuild() fills in and toJson() reads back; a renamed
// key must change in all of these places.
CustomRulesScreenState::CustomRulesScreenState(QObject *parent)
    : QObject(parent), m_local(new RowListModel(
                           {"line", "type", "typeLabel", "typeIcon", "value", "policy", "policyLabel", "color"}, this)),
      m_remote(new RowListModel({"url", "label", "count", "countText"}, this))
{}

CustomRulesScreenState::~CustomRulesScreenState()
{
    // Ended before the members go, so a coroutine still waiting finds its watch dead and does not
    // use this object.
    m_life.end();
}

void CustomRulesScreenState::componentComplete()
{
    // Without a context the screen stays idle until start() is called directly.
    if (OptionsScreenContext *context = OptionsScreenContext::of(qmlEngine(this)))
        start(*context);
}

// Only the first call counts. The address of the context's services is kept, so they must outlive
// this screen.
void CustomRulesScreenState::start(OptionsScreenContext &context)
{
    if (m_services)
        return;
    m_services = &context.services;
    m_shownAt = m_services->clock.nowMs();
    rebuild();
}

// Reads both lists afresh from the service and replaces the rows whole. The rows keep the
// service's order, which removeLocalRule relies on.
void CustomRulesScreenState::rebuild()
{
    if (!m_services)
        return;
    const S &s = m_services->texts();
    const CustomRulesService &rules = m_services->rules;
    QList<QVariantMap> local;
    for (const QString &line : rules.localRuleLines()) {
        const ParsedRule rule = parseRuleLine(line);
        const Policy policy = policyOf(s, rule.policy);
        local.append({{QStringLiteral("line"), line},
                      {QStringLiteral("type"), rule.type},
                      {QStringLiteral("typeLabel"), typeLabelOf(s, rule.type)},
                      {QStringLiteral("typeIcon"), typeIconOf(rule.type)},
                      {QStringLiteral("value"), rule.value},
                      {QStringLiteral("policy"), rule.policy},
                      {QStringLiteral("policyLabel"), policy.label},
                      {QStringLiteral("color"), policy.color}});
    }
    // Filled before changed() is emitted, because localCountText reads its number from this model.
    m_local->setRows(std::move(local));
    QList<QVariantMap> remote;
    for (const QString &url : rules.remoteUrls()) {
        const int count = int(rules.remoteRulesOf(url).size());
        remote.append({{QStringLiteral("url"), url},
                       {QStringLiteral("label"), hostOf(url)},
                       {QStringLiteral("count"), count},
                       {QStringLiteral("countText"), s.rulesCount(count)}});
    }
    m_remote->setRows(std::move(remote));
    emit changed();
}

// Call this only once the service has stored the change, since the rows are read back from it. The
// time noted is relative to m_shownAt: shown at 1000 and changed at 4500 adds 3500. The changed()
// from rebuild() also publishes fields and flags that callers set just before.
void CustomRulesScreenState::changeDone()
{
    rebuild();
    m_changedAt.append(m_services->clock.nowMs() - m_shownAt);
    m_services->reloads.schedule();
}

QString CustomRulesScreenState::typeLabel() const
{
    return m_services ? typeLabelOf(m_services->texts(), m_type) : QString();
}

QString CustomRulesScreenState::policyLabel() const
{
    return m_services ? policyOf(m_services->texts(), m_policy).label : QString();
}

QString CustomRulesScreenState::policyIcon() const
{
    return m_services ? policyOf(m_services->texts(), m_policy).icon : QString();
}

QString CustomRulesScreenState::policyColor() const
{
    return m_services ? policyOf(m_services->texts(), m_policy).color : QString();
}

// Counts the rows last built, not the service's current lines.
QString CustomRulesScreenState::localCountText() const
{
    return m_services ? m_services->texts().rulesCount(m_local->count()) : QString();
}

// Keeps the text untrimmed so that typing a blank is not undone; addStructuredRule trims its own
// copy. Setting the same text again emits nothing and leaves a shown error in place.
void CustomRulesScreenState::setValue(const QString &value)
{
    if (m_value == value)
        return;
    m_value = value;
    m_valueError.clear();
    emit changed();
}

void CustomRulesScreenState::setUrl(const QString &url)
{
    if (m_url == url)
        return;
    m_url = url;
    m_urlError.clear();
    emit changed();
}

// An exact, case-sensitive match is needed; an unknown type is ignored and the selection stays.
void CustomRulesScreenState::selectType(const QString &type)
{
    if (!ruleTypes().contains(type) || m_type == type)
        return;
    m_type = type;
    emit changed();
}

void CustomRulesScreenState::selectPolicy(const QString &policy)
{
    if (!policies().contains(policy) || m_policy == policy)
        return;
    m_policy = policy;
    emit changed();
}

void CustomRulesScreenState::pickType()
{
    runDetached(pick(true), QStringLiteral("[CustomRules] 选择类型失败: "));
}

void CustomRulesScreenState::pickPolicy()
{
    runDetached(pick(false), QStringLiteral("[CustomRules] 选择策略失败: "));
}

// One coroutine serves both sheets: `type` picks the options, the title, the current selection and
// the setter for the answer. The options carry the plain value beside the translated label, so the
// answer does not depend on the language.
QCoro::Task<> CustomRulesScreenState::pick(bool type)
{
    if (!m_services)
        co_return;
    const S &s = m_services->texts();
    QVariantList options;
    if (type) {
        for (const QString &t : ruleTypes())
            options << option(t, typeLabelOf(s, t), typeIconOf(t));
    } else {
        for (const QString &p : policies()) {
            const Policy policy = policyOf(s, p);
            // Only policies have a colour, which is why `tinted` below is set for them alone.
            options << option(p, policy.label, policy.icon, policy.color);
        }
    }
    const Lifetime::Watch watch = m_life.watch();
    DialogRequest request{QStringLiteral("RulePickerSheet.qml"),
                          type ? QStringLiteral("customRules.typeSheet") : QStringLiteral("customRules.policySheet"),
                          {{QStringLiteral("title"), type ? s.matchType() : s.policy()},
                           {QStringLiteral("options"), options},
                           {QStringLiteral("selected"), type ? m_type : m_policy},
                           {QStringLiteral("rowPrefix"),
                            type ? QStringLiteral("customRules.type.") : QStringLiteral("customRules.policy.")},
                           {QStringLiteral("tinted"), !type}}};
    const QVariant answer = co_await m_services->ui.showDialog(std::move(request));
    // The watch is tested before any member is used. An invalid answer means nothing was chosen,
    // and the selection stays.
    if (!watch.alive() || !answer.isValid())
        co_return;
    if (type)
        selectType(answer.toString());
    else
        selectPolicy(answer.toString());
}

void CustomRulesScreenState::tapAddRule()
{
    runDetached(addStructuredRule(), QStringLiteral("[CustomRules] 添加规则失败: "));
}

void CustomRulesScreenState::tapAddUrl()
{
    // addRemoteUrl tests the flag again, because it is public and can be called without this tap.
    if (m_isAddingUrl)
        return;
    runDetached(addRemoteUrl(), QStringLiteral("[CustomRules] 添加远程规则失败: "));
}

void CustomRulesScreenState::tapRefresh()
{
    if (m_isRefreshing)
        return;
    runDetached(refreshRemoteRules(), QStringLiteral("[CustomRules] 刷新远程规则失败: "));
}

void CustomRulesScreenState::tapRemoveUrl(const QString &url)
{
    runDetached(removeRemoteUrl(url), QStringLiteral("[CustomRules] 删除远程规则失败: "));
}

void CustomRulesScreenState::tapRemoveLocal(int index)
{
    runDetached(removeLocalRule(index), QStringLiteral("[CustomRules] 删除规则失败: "));
}

void CustomRulesScreenState::tapClearLocal()
{
    runDetached(clearLocalRules(), QStringLiteral("[CustomRules] 清空规则失败: "));
}

// Hands the preview the lines held at the moment of the tap.
void CustomRulesScreenState::showPreview(const QString &url)
{
    if (!m_services)
        return;
    m_services->navigator.pushRoute(
        kPreviewRoute, {{QStringLiteral("url"), url}, {QStringLiteral("lines"), m_services->rules.remoteRulesOf(url)}});
}

// Trims and checks the value, then stores the rule with the selected type and policy. Blank input
// sets the field's error and never reaches the service.
QCoro::Task<> CustomRulesScreenState::addStructuredRule()
{
    OptionsScreenContext::Services *s = m_services;
    if (!s)
        co_return;
    const QString value = m_value.trimmed();
    if (value.isEmpty()) {
        m_valueError = s->texts().pleaseEnterMatchValue();
        emit changed();
        co_return;
    }
    m_valueError.clear();
    emit changed();
    const Lifetime::Watch watch = m_life.watch();
    co_await s->rules.addStructuredRule(m_type, value, m_policy);
    if (!watch.alive())
        co_return;
    // Cleared only after the service call succeeded, so an exception leaves the typed text for
    // another try. changeDone emits the signal for it.
    m_value.clear();
    s->ui.showSuccess(s->texts().added());
    changeDone();
}

QCoro::Task<> CustomRulesScreenState::addRemoteUrl()
{
    OptionsScreenContext::Services *s = m_services;
    if (!s || m_isAddingUrl)
        co_return;
    const QString url = m_url.trimmed();
    if (url.isEmpty()) {
        m_urlError = s->texts().pleaseEnterUrl();
        emit changed();
        co_return;
    }
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://"))) {
        m_urlError = s->texts().enterValidUrl();
        emit changed();
        co_return;
    }
    m_isAddingUrl = true;
    m_urlError.clear();
    emit changed();
    const Lifetime::Watch watch = m_life.watch();
    // Below zero means the list could not be added. Zero is a success and is announced as such,
    // though the list holds no rules.
    int count = -1;
    try {
        count = co_await s->rules.addRemoteUrl(url);
    } catch (...) {
        // The flag must drop on this path too, or tapAddUrl would ignore later taps. The exception
        // then goes on to the caller.
        if (watch.alive()) {
            m_isAddingUrl = false;
            emit changed();
        }
        throw;
    }
    if (!watch.alive())
        co_return;
    m_isAddingUrl = false;
    // The typed address stays in the field beside the error so that it can be corrected.
    if (count < 0) {
        m_urlError = s->texts().remoteRulesAddFailed();
        emit changed();
        co_return;
    }
    m_url.clear();
    s->ui.showSuccess(QStringLiteral("+") + s->texts().rulesCount(count));
    changeDone();
}

// Does nothing while a refresh is running or when there are no remote lists, so no message appears
// in those cases. The service returns how many lists failed.
QCoro::Task<> CustomRulesScreenState::refreshRemoteRules()
{
    OptionsScreenContext::Services *s = m_services;
    if (!s || m_isRefreshing || s->rules.remoteUrls().isEmpty())
        co_return;
    m_isRefreshing = true;
    emit changed();
    const Lifetime::Watch watch = m_life.watch();
    int failed = 0;
    try {
        failed = co_await s->rules.refreshRemoteRules();
    } catch (...) {
        // Without this reset tapRefresh would stay blocked after an exception.
        if (watch.alive()) {
            m_isRefreshing = false;
            emit changed();
        }
        throw;
    }
    if (!watch.alive())
        co_return;
    m_isRefreshing = false;
    // Failed lists keep their cache; saying "refreshed" would hide that.
    if (failed > 0)
        s->ui.showError(s->texts().remoteRulesRefreshFailed(failed));
    else
        s->ui.showSuccess(s->texts().refreshSuccessful());
    // Runs after a partial failure as well, since other lists may have new rules. Its signal also
    // publishes the lowered m_isRefreshing.
    changeDone();
}

// Takes the URL by value: the coroutine keeps its own copy, while a reference could dangle once
// the tap handler has returned.
QCoro::Task<> CustomRulesScreenState::removeRemoteUrl(QString url)
{
    OptionsScreenContext::Services *s = m_services;
    if (!s)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    co_await s->rules.removeRemoteUrl(std::move(url));
    if (watch.alive())
        changeDone();
}

// `index` is a row of m_local. It fits the service's list because rebuild() adds one row per
// stored line in the same order.
QCoro::Task<> CustomRulesScreenState::removeLocalRule(int index)
{
    OptionsScreenContext::Services *s = m_services;
    if (!s)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    co_await s->rules.removeLocalRule(index);
    if (watch.alive())
        changeDone();
}

QCoro::Task<> CustomRulesScreenState::clearLocalRules()
{
    OptionsScreenContext::Services *s = m_services;
    // With nothing to clear there is no "cleared" message and no reload.
    if (!s || s->rules.localRuleLines().isEmpty())
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    co_await s->rules.clearLocalRules();
    if (!watch.alive())
        co_return;
    s->ui.showSuccess(s->texts().cleared());
    changeDone();
}

// The two lists come from the row models, so they show what the screen shows as of the last
// rebuild. Icons and the remote rows' count text are left out.
Json CustomRulesScreenState::toJson() const
{
    Json local = Json::array();
    for (const QVariantMap &row : m_local->rows()) {
        Json r = Json::object();
        for (const char *key : {"line", "type", "typeLabel", "value", "policy", "policyLabel", "color"})
            r[key] = row.value(QString::fromLatin1(key)).toString().toStdString();
        local.push_back(std::move(r));
    }
    Json remote = Json::array();
    for (const QVariantMap &row : m_remote->rows()) {
        remote.push_back({{"url", row.value(QStringLiteral("url")).toString().toStdString()},
                          {"label", row.value(QStringLiteral("label")).toString().toStdString()},
                          {"count", row.value(QStringLiteral("count")).toInt()}});
    }
    Json changedAt = Json::array();
    for (qint64 t : m_changedAt)
        changedAt.push_back(t);
    Json j = Json::object();
    j["selectedType"] = m_type.toStdString();
    j["selectedPolicy"] = m_policy.toStdString();
    // No error is written as null rather than as an empty string.
    j["valueError"] = m_valueError.isEmpty() ? Json(nullptr) : Json(m_valueError.toStdString());
    j["urlError"] = m_urlError.isEmpty() ? Json(nullptr) : Json(m_urlError.toStdString());
    j["isAddingUrl"] = m_isAddingUrl;
    j["isRefreshing"] = m_isRefreshing;
    j["local"] = std::move(local);
    j["remote"] = std::move(remote);
    // Asked of the service at this moment, unlike the rows above; 0 before start().
    j["merged"] = m_services ? qint64(m_services->rules.mergedRules().size()) : 0;
    j["changedAt"] = std::move(changedAt);
    return j;
}

}  // namespace tamsel
