/*
 * Fills three record tabs from separate panel requests and turns the answers into display rows for
 * QML and for a JSON snapshot. start stores the services and launches one load per tab; each load
 * writes its own record list and flags, then updateModels rebuilds the rows and changed is
 * emitted. The row builders depend on the stored records, the current texts and the primary
 * colour, so a colour change rebuilds rows without a request. Loads of one tab may overlap, and
 * its generation counter decides whose answer counts.
 */
#include "screens/shop/OrderRecordsState.h"

#include "l10n/S.h"
#include "net/metron/SSPanelMetronShopApi.h"
#include "screens/shop/OrdersState.h"
#include "util/Async.h"
#include "util/BusyGuard.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QLocale>
#include <QQmlEngine>

#include <cmath>

namespace tamsel {
namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[OrderRecordsScreen] ") + text);
}

const QColor kGrey(0x9E9E9E);
const QColor kOrange(0xFF9800);

// One label and value line of a card. toJson reads the two by position, so the label must stay
// first.
QVariantList pair(const QString &label, const QString &value)
{
    return {label, value};
}

}  // namespace

// The role names repeat the keys that boughtRows, chargeRows and payRows fill in; a key renamed on
// one side must be renamed on the other.
OrderRecordsState::OrderRecordsState(QObject *parent) : QObject(parent)
{
    // The loop variable is a reference to the pointer, so the assignment lands in m_models and not
    // in a copy.
    for (RowListModel *&model : m_models)
        model = new RowListModel({QByteArrayLiteral("title"), QByteArrayLiteral("chip"), QByteArrayLiteral("chipColor"),
                                  QByteArrayLiteral("amount"), QByteArrayLiteral("rows")},
                                 this);
}

OrderRecordsState::~OrderRecordsState()
{
    // A load still waiting for its answer sees the ended lifetime when it resumes and returns
    // before touching a member.
    m_life.end();
}

// QML calls this once the initial properties are set. Without a context m_services stays null, and
// the refresh calls then return at once.
void OrderRecordsState::componentComplete()
{
    ShopContext *context = ShopContext::of(qmlEngine(this));
    if (!context) {
        log(QStringLiteral("没有商店服务，页面不可用"));
        return;
    }
    start(context->services);
}

void OrderRecordsState::start(ShopContext::Services &services)
{
    if (m_services)
        return;
    m_services = &services;
    refreshAll();
}

// Needs m_services, so updateModels checks it before calling the row builders.
const S &OrderRecordsState::texts() const
{
    return m_services->texts();
}

QString OrderRecordsState::chargeTypeWord(qint64 type)
{
    switch (type) {
    case 1:
        return QStringLiteral("充值码");
    case 2:
        return QStringLiteral("支付宝");
    case 3:
        return QStringLiteral("微信");
    case 4:
        return QStringLiteral("返利");
    default:
        return QStringLiteral("其他");
    }
}

QString OrderRecordsState::shortestDecimal(double number)
{
    // Infinity and NaN have no decimal form and would not fit an amount. For finite values the 'f'
    // format avoids an exponent: 12.5 stays "12.5", while 10 comes out as "10" and gets ".0"
    // below.
    if (!std::isfinite(number))
        return QStringLiteral("0.0");
    QString text = QLocale::c().toString(number, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

// Exact comparison with three finished words; other text, including an empty status, counts as not
// done.
bool OrderRecordsState::isDoneStatus(const QString &status)
{
    return status == u"已完成" || status == u"已支付" || status == u"完成";
}

void OrderRecordsState::setPrimary(const QColor &primary)
{
    if (primary == m_primary)
        return;
    m_primary = primary;
    // Chip colours are stored inside the rows, so they must be rebuilt. Before start this does
    // nothing, and the first load picks up the stored colour.
    updateModels();
    emit changed();
}

QVariantList OrderRecordsState::tabStates() const
{
    QVariantList out;
    for (int i = 0; i < kTabs; ++i)
        out.append(QVariantMap{{QStringLiteral("loading"), m_state[i].loading},
                               {QStringLiteral("failed"), m_state[i].failed},
                               {QStringLiteral("count"), m_models[i]->count()}});
    return out;
}

// Switching loads nothing, since start has already requested each tab. The range check keeps m_tab
// a valid index for toJson.
void OrderRecordsState::selectTab(int tab)
{
    if (tab < 0 || tab >= kTabs || tab == m_tab)
        return;
    m_tab = tab;
    emit changed();
}

void OrderRecordsState::refreshAll()
{
    for (int i = 0; i < kTabs; ++i)
        refreshTab(i);
}

void OrderRecordsState::refreshTab(int tab)
{
    if (!m_services || tab < 0 || tab >= kTabs)
        return;
    // Detached, so the tabs load side by side and a slow one does not hold up the others.
    runDetached(loadTab(tab), QStringLiteral("[OrderRecordsScreen] 加载记录失败: "));
}

QCoro::Task<> OrderRecordsState::loadTab(int tab)
{
    BusyGuard busy(m_busy, m_life.watch());
    const auto life = m_life.watch();
    SSPanelMetronShopApi &api = m_services->metronShopApi;
    TabState &state = m_state[tab];
    // Marks this load as the newest of its tab. If loads 1 and 2 overlap, load 1 finds 1 != 2 when
    // it resumes and leaves without clearing loading; load 2 does that when it finishes.
    const quint64 generation = ++state.generation;
    state.loading = true;
    state.failed = false;
    emit changed();
    bool ok = false;
    try {
        if (tab == boughtTab) {
            auto r = co_await api.getBoughtRecords();
            // The lifetime is tested first because state refers into this object and must not be
            // read after its destruction.
            if (!life.alive() || generation != state.generation)
                co_return;
            // The list is replaced only by a successful answer that carries data. Otherwise the
            // earlier records stay and ok remains false.
            if ((ok = r.success && r.data))
                m_boughtRecords = *r.data;
        } else if (tab == chargeTab) {
            auto r = co_await api.getChargeLogs();
            if (!life.alive() || generation != state.generation)
                co_return;
            if ((ok = r.success && r.data))
                m_chargeRecords = *r.data;
        } else {
            auto r = co_await api.getPayRecords();
            if (!life.alive() || generation != state.generation)
                co_return;
            if ((ok = r.success && r.data))
                m_payRecords = *r.data;
        }
    } catch (const std::exception &e) {
        // An exception from an outdated load is dropped too, so it cannot mark a newer load as
        // failed.
        if (!life.alive() || generation != state.generation)
            co_return;
        log(QStringLiteral("加载记录异常: ") + errorText(e));
    }
    // A failure says nothing: the tab shows its empty view.
    state.failed = !ok;
    state.loading = false;
    // The rows come before the signal because tabStates takes its count from the models.
    updateModels();
    emit changed();
}

QList<QVariantMap> OrderRecordsState::boughtRows() const
{
    const S &t = texts();
    QList<QVariantMap> rows;
    for (const SSPanelMetronBoughtRecord &r : m_boughtRecords) {
        const bool active = r.usedd == 1;
        // An active plan borrows the colour of a completed order, status 3, so both pages show the
        // same shade.
        rows.append({{QStringLiteral("title"), r.shopName},
                     {QStringLiteral("chip"), active ? t.active() : t.inactive()},
                     {QStringLiteral("chipColor"), active ? OrdersState::orderStatusColor(3, m_primary) : kGrey},
                     {QStringLiteral("amount"), QString()},
                     {QStringLiteral("rows"),
                      QVariantList{pair(t.purchaseTime(), r.datetime), pair(t.amount(), QStringLiteral("¥") + r.price),
                                   pair(t.renewalStatus(), r.renew), pair(t.resetTraffic(), r.autoReset)}}});
    }
    return rows;
}

QList<QVariantMap> OrderRecordsState::chargeRows() const
{
    const S &t = texts();
    QList<QVariantMap> rows;
    for (const SSPanelMetronChargeRecord &r : m_chargeRecords) {
        // There is no chip here, and toJson turns the empty text into null. A number of 50 gives
        // the amount "+¥50.0"; a missing usedAt leaves the time value empty.
        rows.append({{QStringLiteral("title"), chargeTypeWord(r.type)},
                     {QStringLiteral("chip"), QString()},
                     {QStringLiteral("chipColor"), QColor()},
                     {QStringLiteral("amount"), QStringLiteral("+¥") + shortestDecimal(r.number)},
                     {QStringLiteral("rows"), QVariantList{pair(t.time(), r.usedAt.value_or(QString()))}}});
    }
    return rows;
}

QList<QVariantMap> OrderRecordsState::payRows() const
{
    const S &t = texts();
    QList<QVariantMap> rows;
    for (const SSPanelMetronPayRecord &r : m_payRecords) {
        // An empty status shows the unknown word, and its chip is orange because isDoneStatus
        // rejects the empty text.
        rows.append({{QStringLiteral("title"), t.orderNumber(QString::number(r.id))},
                     {QStringLiteral("chip"), r.status.isEmpty() ? t.unknown() : r.status},
                     {QStringLiteral("chipColor"),
                      isDoneStatus(r.status) ? OrdersState::orderStatusColor(3, m_primary) : kOrange},
                     {QStringLiteral("amount"), QString()},
                     {QStringLiteral("rows"), QVariantList{pair(t.orderNo(), r.tradeNo), pair(t.time(), r.datetime),
                                                           pair(t.amount(), QStringLiteral("¥") + r.price)}}});
    }
    return rows;
}

void OrderRecordsState::updateModels()
{
    if (!m_services)
        return;
    // Rebuilds the three models even after a single load, which lets setPrimary use the same path.
    m_models[boughtTab]->setRows(boughtRows());
    m_models[chargeTab]->setRows(chargeRows());
    m_models[payTab]->setRows(payRows());
}

Json OrderRecordsState::toJson() const
{
    Json j = Json::object();
    j["tab"] = m_tab;
    Json tabs = Json::array();
    for (int i = 0; i < kTabs; ++i) {
        Json s = Json::object();
        s["loading"] = m_state[i].loading;
        s["failed"] = m_state[i].failed;
        s["count"] = m_models[i]->count();
        tabs.push_back(s);
    }
    j["tabs"] = tabs;
    Json items = Json::array();
    const TabState &shown = m_state[m_tab];
    // Rows from an earlier load may still sit in the model during a reload or after a failure, so
    // items are listed only when neither flag is set. The count above does not depend on the
    // flags.
    if (!shown.loading && !shown.failed) {
        for (const QVariantMap &row : m_models[m_tab]->rows()) {
            Json item = Json::object();
            item["title"] = row.value(QStringLiteral("title")).toString().toStdString();
            const QString chip = row.value(QStringLiteral("chip")).toString();
            item["chip"] = chip.isEmpty() ? Json() : Json(chip.toStdString());
            const QColor colour = row.value(QStringLiteral("chipColor")).value<QColor>();
            // Colours carry their alpha: kGrey becomes "#FF9E9E9E". Without a chip the colour has
            // no meaning and is written as null.
            item["chipColor"] = chip.isEmpty() ? Json() : Json(colour.name(QColor::HexArgb).toUpper().toStdString());
            const QString amount = row.value(QStringLiteral("amount")).toString();
            item["amount"] = amount.isEmpty() ? Json() : Json(amount.toStdString());
            Json pairs = Json::array();
            for (const QVariant &p : row.value(QStringLiteral("rows")).toList()) {
                const QVariantList lv = p.toList();
                pairs.push_back(
                    Json::array({lv.value(0).toString().toStdString(), lv.value(1).toString().toStdString()}));
            }
            item["rows"] = pairs;
            items.push_back(item);
        }
    }
    j["items"] = items;
    return j;
}

}  // namespace tamsel
