// The traffic log page's holder and its chart over the application's panel
// stack against tesmer-fakepanel, in a fixed time zone: the axis table, the
// bar and label sizes, days across a month end, the tooltip, the quiet reload.

#include "screens/account/AccountPagesEnv.h"

#include "net/v2board/PanelJson.h"
#include "screens/account/traffic/TrafficChartModel.h"
#include "screens/account/traffic/TrafficLogState.h"
#include "screens/shop/RowListModel.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

using namespace tamsel;
using namespace testscreens;
using namespace testutil;

namespace {

// Feeds fixed record sets and scripted panel replies to the traffic log's state and chart model,
// and compares their JSON and rows with expected tables. The chart tests put records from days()
// straight into the model. The page tests build a TrafficPage, which signs in, starts the state
// and finishes the first load in its constructor, so the test bodies begin on a loaded page.
// Displayed days depend on the process time zone, which a static object sets before main() runs.
constexpr qint64 kMb = 1048576;
const QString kStat = QStringLiteral("api/v1/user/stat/getTrafficLog");

// The page's local days are those of UTC+8.
struct FixedZone {
    FixedZone()
    {
        // TZ has to be set before tzset(), which makes the C library read it again; in the other
        // order local times could keep the previous zone.
        qputenv("TZ", "Asia/Shanghai");
        tzset();
    }
};
const FixedZone kZone;

// Names the zone outright, so the expected timestamps don't depend on TZ. Midnight of 1 March 2026
// gives 1772294400, eight hours before midnight UTC.
qint64 localMidnight(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), QTimeZone("Asia/Shanghai")).toSecsSinceEpoch();
}

const S &english()
{
    return lookupS(QStringLiteral("en"), QString());
}

// `days` records, newest first, whose largest value is `maxBytes`.
QList<TrafficLogRecord> days(int count, qint64 maxBytes = 10 * kMb)
{
    QList<TrafficLogRecord> out;
    for (int i = 0; i < count; ++i) {
        TrafficLogRecord r;
        // Index 0 gets the latest day: with count 3 the records fall on 3, 2 and 1 March.
        r.recordAt = localMidnight(2026, 3, 1) + qint64(count - 1 - i) * 86400;
        // The newest record alone carries the maximum, and the other values are one byte. With
        // maxBytes 0 the largest value is therefore still that one byte.
        r.u = i == 0 ? maxBytes : 1;
        r.d = 1;
        out.append(r);
    }
    return out;
}

struct TrafficPage {
    explicit TrafficPage(const Json &scenario, Json config = Json::object()) : env(scenario, std::move(config))
    {
        env.users.signIn();
        state = std::make_unique<TrafficLogState>();
        // The testers are attached before the first load, so the row changes it causes are checked
        // too; in Fatal mode a broken model contract ends the run.
        for (QAbstractItemModel *model :
             std::initializer_list<QAbstractItemModel *>{state->days(), state->entries(), state->chart()})
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                model, QAbstractItemModelTester::FailureReportingMode::Fatal));
        state->start(env.services());
        runSync(state->loadTrafficLog());
    }

    // Members are destroyed in reverse order: the testers while their models still exist, then the
    // state, and last the environment whose services it was started with.
    AccountPagesEnv env;
    std::unique_ptr<TrafficLogState> state;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

Json trafficRows(const Json &rows)
{
    return v2boardPanel(Json::object({{"trafficLog", rows}}));
}

}  // namespace

TEST(TrafficChart, AxisTableAtAndAroundEachBoundary)
{
    // Labels are in M up to 1000 and in G above. In steps of 500 the G value is rounded to one
    // decimal: 1500 / 1024 is 1.46, shown as 1.5G, and 2500 / 1024 is 2.44, shown as 2.4G. From
    // 3072 on, the step is a multiple of 1024 and the labels are whole.
    struct Row {
        double maxMb;
        double top;
        double step;
        QStringList left;
    } rows[] = {
        {0, 100, 20, {"0", "20M", "40M", "60M", "80M", "100M"}},
        {100, 100, 20, {"0", "20M", "40M", "60M", "80M", "100M"}},
        {100.5, 200, 100, {"0", "100M", "200M"}},
        {500, 500, 100, {"0", "100M", "200M", "300M", "400M", "500M"}},
        {501, 1000, 200, {"0", "200M", "400M", "600M", "800M", "1000M"}},
        {1010, 1000, 200, {"0", "200M", "400M", "600M", "800M", "1000M"}},
        {1024, 1000, 200, {"0", "200M", "400M", "600M", "800M", "1000M"}},
        {1025, 1500, 500, {"0", "500M", "1000M", "1.5G"}},
        {2048, 2500, 500, {"0", "500M", "1000M", "1.5G", "2.0G", "2.4G"}},
        {2049, 3072, 1024, {"0", "1G", "2G", "3G"}},
        {3072, 3072, 1024, {"0", "1G", "2G", "3G"}},
        {5120, 5120, 1024, {"0", "1G", "2G", "3G", "4G", "5G"}},
        {5121, 8192, 2048, {"0", "2G", "4G", "6G", "8G"}},
        {6000, 8192, 2048, {"0", "2G", "4G", "6G", "8G"}},
        {20000, 20480, 5120, {"0", "5G", "10G", "15G", "20G"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.maxMb);
        TrafficChartModel chart([]() -> const S & { return english(); });
        chart.setRecords(days(3, qint64(r.maxMb * kMb)));
        EXPECT_EQ(chart.axis(), (TrafficChartModel::Axis{r.top, r.step}));
        EXPECT_EQ(chart.leftTexts(), r.left);
    }
    // A day between 1000 and 1024 MB passes the top line.
    TrafficChartModel chart([]() -> const S & { return english(); });
    chart.setRecords(days(1, 1010 * kMb));
    // 1010 MB still gets the 1000 MB axis, so the bar must come out taller than the plot instead
    // of being cut to it.
    EXPECT_GT(chart.upHeight(0), TrafficChartModel::kPlotHeight);
}

TEST(TrafficChart, BarWidthLabelSizeAndRotationAroundTheirThresholds)
{
    // The two limits are separate: above 20 days the bars shrink from 6 to 4, and above 15 the
    // labels drop from 10 to 8 and turn. Days 16 to 20 therefore combine wide bars with small,
    // turned labels.
    struct Row {
        int days;
        double barWidth;
        int labelSize;
        bool rotated;
    } rows[] = {{21, 4, 8, true}, {20, 6, 8, true}, {16, 6, 8, true}, {15, 6, 10, false}, {1, 6, 10, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.days);
        TrafficChartModel chart([]() -> const S & { return english(); });
        QAbstractItemModelTester tester(&chart, QAbstractItemModelTester::FailureReportingMode::Fatal);
        chart.setRecords(days(r.days));
        // A width of 436 leaves 400 for the groups after the axis's 36. A group is 400 / days
        // wide, so with 20 days the first centre is at 36 + 10 = 46.
        chart.setWidth(436);
        EXPECT_EQ(chart.count(), r.days);
        const Json shown = chart.toJson();
        EXPECT_EQ(shown["barWidth"].get<double>(), r.barWidth);
        EXPECT_EQ(shown["labelSize"].get<int>(), r.labelSize);
        EXPECT_EQ(shown["rotated"].get<bool>(), r.rotated);
        // The groups share the width right of the left axis.
        EXPECT_DOUBLE_EQ(chart.center(0), 36 + 200.0 / r.days);
    }
    TrafficChartModel empty([]() -> const S & { return english(); });
    empty.setRecords({});
    EXPECT_TRUE(empty.toJson().is_null());
}

TEST(TrafficLog, DaysAcrossAMonthEndNewestFirstWithTheirChartAndTooltip)
{
    // The panel sends the days oldest first.
    const Json rows = Json::array({
        Json::object({{"record_at", localMidnight(2026, 1, 31) + 3600}, {"u", 2048}, {"d", 5 * kMb}}),
        Json::object({{"record_at", localMidnight(2026, 2, 1) + 60}, {"u", 1024}, {"d", 300 * kMb}}),
    });
    // The records are at 01:00 and 00:01 local time. In UTC that is 17:00 on 30 January and 16:01
    // on 31 January, so a page that ignored the zone would show both one day early.
    TrafficPage page(trafficRows(rows));
    ASSERT_FALSE(page.state->isLoading());
    const Json shown = page.state->toJson();
    EXPECT_EQ(shown["family"], "v2board");
    EXPECT_TRUE(shown["error"].is_null());
    ASSERT_EQ(shown["records"].size(), 2u);
    EXPECT_EQ(shown["records"][0]["recordAt"].get<qint64>(), localMidnight(2026, 2, 1) + 60);
    EXPECT_EQ(shown["summary"], Json::array({formatBytes(3072).toStdString(), formatBytes(305 * kMb).toStdString(),
                                             formatBytes(3072 + 305 * kMb).toStdString()}));
    EXPECT_EQ(page.state->days()->rows().at(0).value("date"), QStringLiteral("2/1"));
    EXPECT_EQ(page.state->days()->rows().at(1).value("date"), QStringLiteral("1/31"));
    EXPECT_EQ(page.state->days()->rows().at(1).value("total"),
              page.env.texts().totalAmount(formatBytes(2048 + 5 * kMb)));

    const Json chart = shown["chart"];
    EXPECT_EQ(chart["bottom"], Json::array({"31", "1"}));
    EXPECT_EQ(chart["topMb"].get<qint64>(), 300);
    EXPECT_EQ(chart["stepMb"].get<qint64>(), 100);
    EXPECT_TRUE(chart["tooltip"].is_null());

    // The index counts chart days, oldest first, and true selects the upload bar. Index 0 with
    // false is thus the download of 31 January, which the list holds at index 1.
    page.state->chart()->touch(0, false);
    EXPECT_EQ(page.state->toJson()["chart"]["tooltip"],
              Json::array({"1/31", ("Download: " + formatBytes(5 * kMb)).toStdString()}));
    page.state->chart()->touch(1, true);
    EXPECT_EQ(page.state->toJson()["chart"]["tooltip"],
              Json::array({"2/1", ("Upload: " + formatBytes(1024)).toStdString()}));
    page.state->chart()->release();
    EXPECT_TRUE(page.state->toJson()["chart"]["tooltip"].is_null());
}

TEST(TrafficLog, EmptyAndFailedLoadsAndTheirFallbacks)
{
    struct Row {
        const char *name;
        Json scenario;
        Json config;
        const char *error;
        bool empty;
    } rows[] = {
        {"empty answer", trafficRows(Json::array()), Json::object(), nullptr, true},
        {"refusal with a message",
         [] {
             Json s = trafficRows(Json::array());
             s["routes"] = parseJson(std::string_view(
                 R"([{"method": "GET", "path": "api/v1/user/stat/getTrafficLog", "replies": [{"status": 400, "json": {"message": "统计不可用"}}]}])"));
             return s;
         }(),
         Json::object(), "统计不可用", true},
        {"metron without an answer",
         [] {
             Json s = metronPanel();
             s["routes"] = parseJson(std::string_view(
                 R"([{"method": "GET", "path": "user/ajax_data/table/traffic_log", "replies": [{"status": 500, "body": "x"}]}])"));
             return s;
         }(),
         kMetronConfig, nullptr, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TrafficPage page(r.scenario, r.config);
        const Json shown = page.state->toJson();
        // A null error stands for two outcomes: the empty answer must report no error, while the
        // status 500 must report one whose wording is left open.
        if (r.error)
            EXPECT_EQ(shown["error"], r.error);
        else if (std::string(r.name) == "empty answer")
            EXPECT_TRUE(shown["error"].is_null());
        else
            EXPECT_FALSE(shown["error"].is_null());
        EXPECT_EQ(page.state->isEmpty(), r.empty);
        EXPECT_TRUE(shown["chart"].is_null());
        EXPECT_TRUE(page.env.ui.toastLines().isEmpty());
    }
}

TEST(TrafficLog, AFailedReloadKeepsTheDataAndARunningOneIgnoresASecondTap)
{
    Json s = trafficRows(Json::array());
    // The replies are used in order: the first load, a reload held back 200 ms so that a second
    // tap meets it still running, and a failing reload.
    s["routes"] =
        parseJson(std::string_view(R"([{"method": "GET", "path": "api/v1/user/stat/getTrafficLog", "replies": [
        {"json": {"data": [{"record_at": 1772294400, "u": 10, "d": 20}]}},
        {"json": {"data": [{"record_at": 1772294400, "u": 10, "d": 20}]}, "delayMs": 200},
        {"status": 500, "body": "x"}]}])"));
    TrafficPage page(s);
    ASSERT_EQ(page.state->records().size(), 1);

    auto first = page.state->reload();
    auto second = page.state->reload();
    EXPECT_TRUE(page.state->isRefreshing());
    runSync(std::move(second));
    runSync(std::move(first));
    // Two requests are the initial load and the first reload; the second tap's call finishes
    // without sending its own.
    EXPECT_EQ(page.env.requests(kStat), 2);
    EXPECT_FALSE(page.state->isRefreshing());

    runSync(page.state->reload());
    EXPECT_EQ(page.env.requests(kStat), 3);
    // The failure stays silent: the old record remains, with no error message and no toast.
    EXPECT_EQ(page.state->records().size(), 1);
    EXPECT_FALSE(page.state->errorMessage().has_value());
    EXPECT_FALSE(page.state->isRefreshing());
    EXPECT_TRUE(page.env.ui.toastLines().isEmpty());
}

TEST(TrafficLog, MetronEntriesWithTheirTimesAndTotal)
{
    Json s = metronPanel();
    const qint64 march5 = QDateTime(QDate(2026, 3, 5), QTime(9, 7), QTimeZone("Asia/Shanghai")).toSecsSinceEpoch();
    // The second record lacks a node and a traffic text, which become an empty string and 0B. The
    // answer's order is kept, although the middle entry is a day older than the last.
    s["trafficLog"] = Json::array({
        Json::object({{"id", 2}, {"node_name", "香港 01"}, {"traffic", "1.5 gb"}, {"log_time", march5}}),
        Json::object({{"id", 1}, {"log_time", march5 - 86400}}),
        Json::object({{"id", 0}, {"node_name", "x"}, {"traffic", "12345"}, {"log_time", march5}}),
    });
    TrafficPage page(s, kMetronConfig);
    const Json shown = page.state->toJson();
    EXPECT_EQ(shown["family"], "sspanelMetron");
    EXPECT_EQ(shown["entries"],
              parseJson(std::string_view(R"([{"node": "香港 01", "time": "3/5 09:07", "traffic": "1.5 gb"},
        {"node": "", "time": "3/4 09:07", "traffic": "0B"}, {"node": "x", "time": "3/5 09:07", "traffic": "12345"}])")));
    EXPECT_EQ(shown["count"].get<int>(), 3);
    // 1.5 gb is 1.5 * 1024 * 1024 * 1024 = 1610612736 bytes. The other entries add nothing: 0B is
    // zero and 12345 has no unit.
    EXPECT_EQ(shown["total"], formatBytes(1610612736).toStdString());
    EXPECT_TRUE(shown["chart"].is_null());
}

TEST(TrafficLog, ParseTrafficText)
{
    // A number needs a unit, in upper or lower case, with or without a space before it; text after
    // the unit is ignored. A fraction of a byte is rounded, so 2.5B gives 3. Malformed text such
    // as 1.2.3GB gives 0, not a partial reading.
    const std::pair<const char *, qint64> rows[] = {
        {"1.5GB", 1610612736},
        {"1.5 gb", 1610612736},
        {"512 kb", 524288},
        {"2.5B", 3},
        {"12345", 0},
        {"0B", 0},
        {"", 0},
        {"abc", 0},
        {"1TB", 1099511627776},
        {"3 MB used", 3145728},
        {"1.2.3GB", 0},
    };
    for (const auto &[text, bytes] : rows)
        EXPECT_EQ(TrafficLogState::parseTrafficText(QString::fromLatin1(text)), bytes) << text;
}
