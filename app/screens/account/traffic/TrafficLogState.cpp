/*
 * Loads the account's traffic log from one of two panel families and turns it into rows, totals
 * and chart data for QML. `start` supplies the services that `isMetron` reads to choose the
 * branch, so it has to run before a load can do anything. `loadTrafficLog` and `reload` await the
 * panel and pass a good answer to `setRecords` or `setMetronRecords`, which replace the stored
 * list and rebuild the models from it. The totals are computed from the stored lists on each read,
 * and `changed` tells QML to read them again.
 */
#include "screens/account/traffic/TrafficLogState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/metron/SSPanelMetronUserApi.h"
#include "net/v2board/PanelJson.h"
#include "net/v2board/StatApi.h"
#include "screens/account/traffic/TrafficChartModel.h"
#include "screens/shop/RowListModel.h"
#include "util/Async.h"
#include "util/Log.h"

#include <QDateTime>
#include <QQmlEngine>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tamsel {
namespace {

// The sort is stable, so records with the same `recordAt` keep the order the panel sent them in.
void sortNewestFirst(QList<TrafficLogRecord> &records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const TrafficLogRecord &a, const TrafficLogRecord &b) { return a.recordAt > b.recordAt; });
}

}  // namespace

// The chart gets a callback rather than the texts themselves, because no services exist yet at
// construction. The three models are children of this object, which deletes them.
TrafficLogState::TrafficLogState(QObject *parent)
    : QObject(parent), m_days(new RowListModel({"date", "upload", "download", "total"}, this)),
      m_entries(new RowListModel({"node", "time", "traffic"}, this)),
      m_chart(new TrafficChartModel([this]() -> const S & { return texts(); }, this))
{}

TrafficLogState::~TrafficLogState()
{
    // Ends the watches before the members are destroyed, so a load still waiting for its answer
    // sees on resuming that the page is gone.
    m_life.end();
}

void TrafficLogState::componentComplete()
{
    // Without a context on the engine nothing starts and the page stays in its initial loading
    // state. `start` comes first because `retry` does nothing until the services are set.
    if (AccountPagesContext *context = AccountPagesContext::of(qmlEngine(this))) {
        start(context->services);
        retry();
    }
}

void TrafficLogState::start(AccountPagesContext::Services services)
{
    m_services.emplace(std::move(services));
    emit changed();
}

// Dereferences `m_services` unchecked, so call it only after `start`.
const S &TrafficLogState::texts() const
{
    return m_services->texts();
}

qint64 TrafficLogState::parseTrafficText(const QString &text)
{
    // The unit is required but its prefix is optional: "512B" matches, a bare "512" does not and
    // yields 0.
    static const QRegularExpression pattern(QStringLiteral("([\\d.]+)\\s*([KMGT]?B)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const double number = m.captured(1).toDouble(&ok);
    // The pattern also lets through digit runs that are no number, such as "1.2.3"; these count as
    // 0.
    if (!ok || !std::isfinite(number))
        return 0;
    const QString unit = m.captured(2).toUpper();
    double factor = 1;
    if (unit == QLatin1String("KB"))
        factor = 1024.0;
    else if (unit == QLatin1String("MB"))
        factor = 1024.0 * 1024;
    else if (unit == QLatin1String("GB"))
        factor = 1024.0 * 1024 * 1024;
    else if (unit == QLatin1String("TB"))
        factor = 1024.0 * 1024 * 1024 * 1024;
    // Units step by 1024: "1.5 GB" gives 1.5 * 1073741824 = 1610612736 bytes. A plain "B" keeps
    // the factor 1.
    return qint64(std::llround(number * factor));
}

QString TrafficLogState::logTimeText(qint64 seconds)
{
    // Month and day carry no leading zero, while hours and minutes are padded to two digits.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds);
    return QString::number(t.date().month()) + u'/' + QString::number(t.date().day()) + u' '
           + t.time().toString(QStringLiteral("HH:mm"));
}

bool TrafficLogState::isMetron() const
{
    // False until `start` has run, so the page counts as v2board before then.
    return m_services && m_services->config.isSSPanelMetron();
}

bool TrafficLogState::isEmpty() const
{
    return isMetron() ? m_metronRecords.isEmpty() : m_records.isEmpty();
}

qint64 TrafficLogState::uploadBytes() const
{
    qint64 sum = 0;
    for (const TrafficLogRecord &r : m_records)
        sum += r.u;
    return sum;
}

qint64 TrafficLogState::downloadBytes() const
{
    qint64 sum = 0;
    for (const TrafficLogRecord &r : m_records)
        sum += r.d;
    return sum;
}

// The panel sends usage as text, so each entry is parsed again here: "1 KB" and "512 B" add up to
// 1536. An unreadable entry adds 0.
qint64 TrafficLogState::metronBytes() const
{
    qint64 sum = 0;
    for (const SSPanelMetronTrafficLogRecord &r : m_metronRecords)
        sum += parseTrafficText(r.traffic);
    return sum;
}

QString TrafficLogState::uploadTotal() const
{
    return formatBytes(uploadBytes());
}

QString TrafficLogState::downloadTotal() const
{
    return formatBytes(downloadBytes());
}

QString TrafficLogState::totalText() const
{
    // Adds the bytes before formatting, so the rounding of the two partial totals does not enter
    // the sum.
    return formatBytes(uploadBytes() + downloadBytes());
}

QString TrafficLogState::metronTotalText() const
{
    return formatBytes(metronBytes());
}

// Needs the services for the row texts, and leaves emitting `changed` to the caller. The sorted
// list feeds both the rows and the chart, which expects its records newest first.
void TrafficLogState::setRecords(QList<TrafficLogRecord> records)
{
    sortNewestFirst(records);
    m_records = std::move(records);
    QList<QVariantMap> rows;
    for (const TrafficLogRecord &r : m_records) {
        const QDate date = QDateTime::fromSecsSinceEpoch(r.recordAt).date();
        rows.append({{QStringLiteral("date"), texts().monthDay(date.month(), date.day())},
                     {QStringLiteral("upload"), formatBytes(r.u)},
                     {QStringLiteral("download"), formatBytes(r.d)},
                     {QStringLiteral("total"), texts().totalAmount(formatBytes(r.u + r.d))}});
    }
    m_days->setRows(rows);
    m_chart->setRecords(m_records);
}

// Keeps the panel's order and shows its traffic text unchanged; only the time is formatted.
void TrafficLogState::setMetronRecords(QList<SSPanelMetronTrafficLogRecord> records)
{
    m_metronRecords = std::move(records);
    QList<QVariantMap> rows;
    for (const SSPanelMetronTrafficLogRecord &r : m_metronRecords)
        rows.append({{QStringLiteral("node"), r.nodeName},
                     {QStringLiteral("time"), logTimeText(r.logTime)},
                     {QStringLiteral("traffic"), r.traffic}});
    m_entries->setRows(rows);
}

void TrafficLogState::retry()
{
    if (m_services)
        runDetached(loadTrafficLog(), QStringLiteral("[TrafficLogScreen] 加载流量日志异常: "));
}

void TrafficLogState::refresh()
{
    if (m_services)
        runDetached(reload(), QStringLiteral("[TrafficLogScreen] 刷新流量日志异常: "));
}

QCoro::Task<> TrafficLogState::loadTrafficLog()
{
    if (!m_services)
        co_return;
    // Taken before the first wait, so that after each one the task can tell whether the page still
    // exists before it touches a member.
    const Lifetime::Watch watch = m_life.watch();
    m_loading = true;
    // Clears the previous error at once, so a retry does not show it while loading. The stored
    // records stay until a good answer replaces them.
    m_error.reset();
    emit changed();
    try {
        if (isMetron()) {
            const auto result = co_await m_services->metronUser.getTrafficLogs();
            if (!watch.alive())
                co_return;
            // A success without data is treated as a failure and sets the error text.
            if (result.success && result.data)
                setMetronRecords(*result.data);
            else
                m_error = AccountPagesContext::failureText(result.message, texts().failedToGetTrafficLog());
        } else {
            const auto result = co_await m_services->stat.getTrafficLog();
            if (!watch.alive())
                co_return;
            if (result.success && result.data)
                setRecords(*result.data);
            else
                m_error = AccountPagesContext::failureText(result.message, texts().failedToGetTrafficStatistics());
        }
    } catch (const std::exception &e) {
        // The exception can arrive after the page is gone, when even setting the error would touch
        // a destroyed object.
        if (!watch.alive())
            co_return;
        appLog(QStringLiteral("[TrafficLogScreen] 加载流量日志异常: ") + QString::fromUtf8(e.what()));
        m_error = texts().operationFailedPleaseRetry();
    }
    m_loading = false;
    emit changed();
}

QCoro::Task<> TrafficLogState::reload()
{
    // A second refresh during a running one ends here, so one run's end cannot clear the flag of
    // another.
    if (!m_services || m_refreshing)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    m_refreshing = true;
    emit changed();
    // The flag clears however the run ends; an exception goes on to the caller.
    struct ClearFlag {
        TrafficLogState *self;
        Lifetime::Watch watch;
        ~ClearFlag()
        {
            // The coroutine may finish after the page is destroyed, and then `self` must not be
            // used.
            if (!watch.alive())
                return;
            self->m_refreshing = false;
            // This also announces the new records, since it runs after they have been set.
            emit self->changed();
        }
    } clear{this, watch};
    // A failed answer leaves everything as it was, without a word.
    if (isMetron()) {
        const auto result = co_await m_services->metronUser.getTrafficLogs();
        if (watch.alive() && result.success && result.data)
            setMetronRecords(*result.data);
    } else {
        // `m_error` is not touched here, so an error from an earlier load survives a refresh.
        const auto result = co_await m_services->stat.getTrafficLog();
        if (watch.alive() && result.success && result.data)
            setRecords(*result.data);
    }
}

Json TrafficLogState::toJson() const
{
    const auto text = [](const QString &s) { return Json(s.toStdString()); };
    Json j = Json::object();
    j["family"] = isMetron() ? "sspanelMetron" : "v2board";
    j["isLoading"] = m_loading;
    j["isRefreshing"] = m_refreshing;
    // Null means no error, which keeps it apart from an error with an empty text.
    j["error"] = m_error ? text(*m_error) : Json(nullptr);
    Json records = Json::array();
    for (const TrafficLogRecord &r : m_records) {
        Json row = Json::object();
        row["recordAt"] = r.recordAt;
        row["u"] = r.u;
        row["d"] = r.d;
        records.push_back(row);
    }
    j["records"] = records;
    j["summary"] = Json::array({text(uploadTotal()), text(downloadTotal()), text(totalText())});
    j["chart"] = m_chart->toJson();
    Json entries = Json::array();
    // Read from the row model rather than the records, so the snapshot shows the time as the page
    // displays it.
    for (const QVariantMap &row : m_entries->rows()) {
        Json e = Json::object();
        e["node"] = text(row.value(QStringLiteral("node")).toString());
        e["time"] = text(row.value(QStringLiteral("time")).toString());
        e["traffic"] = text(row.value(QStringLiteral("traffic")).toString());
        entries.push_back(e);
    }
    j["entries"] = entries;
    j["total"] = text(metronTotalText());
    // Counts the SSPanel-Metron entries only; on v2board it stays 0 however many records there
    // are.
    j["count"] = count();
    return j;
}

}  // namespace tamsel
