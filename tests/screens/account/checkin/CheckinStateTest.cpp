// The check-in page's state over the application's user state holder and
// tesmer-fakepanel: the stake rule and what reaches the panel, both check-ins'
// outcomes, a closed page, a second tap, the unit switch and back from the wheel.
#include "screens/account/checkin/CheckinState.h"
#include "screens/UserEnv.h"
#include "screens/account/checkin/LuckyWheelState.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace tamsel;
using testscreens::UserEnv;
using namespace std::chrono_literals;

namespace {

const QString kCheckin = QStringLiteral("api/v1/user/checkin");
// The fake panel speaks the v2board family while the application is told v3board. The difference
// matters: with panel type v2board neither check-in sends a request, as a test below shows.
const Json kV3board = Json::object({{"panelType", "v3board"}});

// The quota leaves 10 GiB - 1 GiB - 0.5 GiB = 8.5 GiB, the "8.50 GB" expected later. A null
// checkin leaves that member out of the scenario.
Json v2boardScenario(Json checkin = Json())
{
    Json s = parseJson(std::string_view(R"({"family": "v2board", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "token": "tok-demo",
                      "authData": "Bearer demo-auth"}],
        "user": {"id": 7, "email": "demo@example.com", "transfer_enable": 10737418240, "u": 1073741824,
                 "d": 536870912, "plan_id": 2, "expired_at": 4102444800, "balance": 0},
        "subscription": {"email": "demo@example.com", "uuid": "u-1", "transfer_enable": 10737418240,
                         "u": 1073741824, "d": 536870912, "plan_id": 2, "expired_at": 4102444800,
                         "token": "t", "subscribe_url": "https://sub.example.com/s?token=t",
                         "plan": {"id": 2, "name": "标准版", "transfer_enable": 10}}})"));
    if (!checkin.is_null())
        s["checkin"] = std::move(checkin);
    return s;
}

Json answer(bool data, qint64 traffic, const char *message)
{
    return Json::object({{"data", data}, {"traffic", traffic}, {"message", message}});
}

// A check-in answer that takes its time.
Json slowScenario()
{
    Json s = v2boardScenario();
    // A route override holds the reply back for 600 ms, which leaves time to tap again or close
    // the page while the request is under way.
    s["routes"] = Json::array({Json::object(
        {{"method", "POST"},
         {"path", "api/v1/user/checkin"},
         {"replies",
          Json::array({Json::object({{"json", answer(true, 1073741824, "签到成功")}, {"delayMs", 600}})})}})});
    return s;
}

// The page over a signed-in user; its own clock drives the unit switch and the wheel.
struct Page {
    // Signing in and fetching come before open(), because the state is started over a user that is
    // already loaded.
    explicit Page(const Json &scenario, Json config = kV3board, QString locale = QStringLiteral("zh_CN"))
        : env(scenario, std::move(config), std::move(locale))
    {
        env.signIn();
        env.fetch();
        open();
    }

    // May be called again on the same Page: the new state has no result of its own but shares the
    // user with the old one, which is how a reopened page is tested.
    void open()
    {
        state = std::make_unique<CheckinState>();
        state->start(CheckinDeps{env.user(), env.config, clock, [this]() -> const S & { return *env.texts; },
                                 [this] { ++closes; }},
                     7);
    }

    // Sets the unit and text as a user would, then runs the check-in to its end, so the outcome
    // can be read straight after the call.
    void lucky(const QString &stake, const QString &unit = QStringLiteral("GB"))
    {
        state->onUnitChanged(unit);
        state->setStakeText(stake);
        testutil::runSync(state->onLuckyCheckin());
    }

    // Looks for the first check-in request the panel recorded and parses its body, which is stored
    // as text. Without such a request the result is empty; a body without "input" gives an empty
    // string instead.
    std::optional<QString> sentInput() const
    {
        for (const Json &r : env.panel.records()) {
            if (r.value("panelPath", std::string()) == kCheckin.toStdString())
                return QString::fromStdString(parseJson(r["body"].get<std::string>()).value("input", std::string()));
        }
        return std::nullopt;
    }

    // The marker keeps "no result" apart from a result whose message is empty.
    QString banner() const { return state->resultMessage().value_or(QStringLiteral("<none>")); }

    // The state is declared last so that it is destroyed first, while the user, the clock and the
    // counter its callbacks use still exist.
    UserEnv env;
    ManualClock clock;
    int closes = 0;
    std::unique_ptr<CheckinState> state;
};

}  // namespace

TEST(CheckinStake, OnlyAPlainDecimalAboveZeroIsAStake)
{
    // Digits enough to overflow a double.
    const std::string huge(400, '9');
    // Rows keep only a pointer to their text, which is why the long string is a named variable
    // outside the table. Several refused forms, such as "inf", "nan", "1e3" and "0x10", are ones a
    // general number parser may accept, so they pin the stricter rule. Surrounding spaces and a
    // bare leading or trailing point are allowed.
    const struct {
        const char *text;
        std::optional<double> value;
    } rows[] = {
        {" 2.5 ", 2.5},
        {"2", 2},
        {"512", 512},
        {"0.5", 0.5},
        {".5", 0.5},
        {"2.", 2},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"0", std::nullopt},
        {"0.00", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"abc", std::nullopt},
        {"1.2.3", std::nullopt},
        {"inf", std::nullopt},
        {"infinity", std::nullopt},
        {"nan", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {"2 GB", std::nullopt},
        {huge.c_str(), std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        // Exact comparison works because 2.5, 0.5, 2 and 512 have exact binary values.
        EXPECT_EQ(parseStakeAmount(QString::fromLatin1(row.text)), row.value);
    }
}

TEST(CheckinLucky, ABadStakeGetsItsBannerAndSendsNothing)
{
    Page page(v2boardScenario());
    const S &zh = *page.env.texts;
    // Blank input asks for a value; anything typed that is not a positive plain decimal gets the
    // other message.
    const struct {
        const char *stake;
        QString banner;
    } rows[] = {{"", zh.pleaseEnterTrafficValue()},     {"   ", zh.pleaseEnterTrafficValue()},
                {"0", zh.enterValidPositiveNumber()},   {"-1", zh.enterValidPositiveNumber()},
                {"abc", zh.enterValidPositiveNumber()}, {"inf", zh.enterValidPositiveNumber()},
                {"nan", zh.enterValidPositiveNumber()}, {"1e3", zh.enterValidPositiveNumber()}};
    // All rows share one page, so each also shows that the refusal before it left the controls
    // usable.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.stake);
        page.lucky(QString::fromLatin1(row.stake));
        EXPECT_EQ(page.banner(), row.banner);
        EXPECT_EQ(page.state->resultSuccess(), false);
        EXPECT_FALSE(page.state->luckyBusy());
        EXPECT_TRUE(page.state->controlsEnabled());
    }
    // Counted after the loop, so a single request from any row would fail it.
    EXPECT_EQ(page.env.requests(kCheckin), 0);
}

TEST(CheckinLucky, TheStakeLeavesAsTheAmountJoinedToItsUnit)
{
    // Spaces are trimmed, a whole amount is sent without decimals and any other with two: " 2.5 "
    // in GB leaves as "2.50GB", 512 in MB as "512MB".
    const struct {
        const char *stake, *unit, *sent;
    } rows[] = {{" 2.5 ", "GB", "2.50GB"}, {"512", "MB", "512MB"}, {"0.5", "MB", "0.50MB"}, {"10", "GB", "10GB"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.sent);
        // A successful check-in uses up the day, so each row needs a new page and panel.
        Page page(v2boardScenario(answer(true, 104857600, "运气不错")));
        page.lucky(QString::fromLatin1(row.stake), QString::fromLatin1(row.unit));
        EXPECT_EQ(page.sentInput(), QString::fromLatin1(row.sent));
        EXPECT_TRUE(page.state->showWheel());
    }
}

TEST(CheckinLucky, AGainALossAndZeroEachSpinTheWheelWithTheRealResultAtItsPlace)
{
    // The traffic is in bytes and its size picks the unit: 1610612736 / 1024^3 = 1.5 gives GB,
    // while 268435456 / 1024^2 = 256 stays in MB. Zero carries a plus sign and counts as a gain.
    // The wheel label has no space before the unit, the result chip has one.
    const struct {
        qint64 traffic;
        const char *label, *chip;
        bool gain;
    } rows[] = {{1610612736, "+1.50GB", "+1.50 GB", true},
                {-268435456, "-256.00MB", "-256.00 MB", false},
                {0, "+0.00MB", "+0.00 MB", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.chip);
        Page page(v2boardScenario(answer(true, row.traffic, "运气签到完成")));
        page.lucky(QStringLiteral("2"));
        ASSERT_TRUE(page.state->showWheel());
        // The outcome belongs to the wheel, so no banner result is set that would give it away
        // during the spin.
        EXPECT_FALSE(page.state->hasResult());
        EXPECT_FALSE(page.state->luckyBusy());
        LuckyWheelState *wheel = page.state->wheel();
        ASSERT_NE(wheel, nullptr);
        ASSERT_EQ(wheel->segments().size(), 6);
        // The other places hold other labels; the real result has to stand exactly where the wheel
        // will stop.
        EXPECT_EQ(wheel->segments().at(wheel->wonIndex()), QString::fromLatin1(row.label));
        // The day is done: back shows the cards disabled with the done banner.
        EXPECT_TRUE(page.state->checkedInToday());
        // The clock moves by exactly the start delay plus the spin, so the wheel must be finished
        // at that moment with nothing to spare.
        page.clock.advance(LuckyWheelState::kStartDelay + LuckyWheelState::kSpinDuration);
        ASSERT_TRUE(wheel->isFinished());
        EXPECT_EQ(wheel->resultText(), QString::fromLatin1(row.chip));
        EXPECT_EQ(wheel->isGain(), row.gain);
        EXPECT_EQ(page.state->toJson()["wheel"]["result"], row.chip);
    }
}

TEST(CheckinLucky, ARefusalOrNoResultShowsAMessageAndNoWheel)
{
    {
        SCOPED_TRACE("refused by the panel");
        // The answer arrives but its data is false, so the panel's own message becomes the banner.
        // Unlike a bad stake, this leaves the controls disabled.
        Page page(v2boardScenario(answer(false, 0, "今天已经签到过了")));
        page.lucky(QStringLiteral("1"));
        EXPECT_FALSE(page.state->showWheel());
        EXPECT_EQ(page.banner(), QStringLiteral("今天已经签到过了"));
        EXPECT_EQ(page.state->resultSuccess(), false);
        EXPECT_FALSE(page.state->controlsEnabled());
    }
    {
        SCOPED_TRACE("the feature off");
        Json config = kV3board;
        // With the feature switched off both check-ins fail inside the application, each with its
        // own failure text.
        config["features"] = Json::object({{"checkin", false}});
        Page page(v2boardScenario(), config);
        page.lucky(QStringLiteral("1"));
        EXPECT_EQ(page.banner(), page.env.texts->luckyCheckInFailed());
        EXPECT_EQ(page.state->resultSuccess(), false);
        EXPECT_EQ(page.env.requests(kCheckin), 0);
        testutil::runSync(page.state->onNormalCheckin());
        EXPECT_EQ(page.banner(), page.env.texts->checkInFailed());
    }
    {
        SCOPED_TRACE("a v2board panel offers neither");
        // The panel type alone decides this: the scenario is the same one the v3board tests use.
        Page page(v2boardScenario(), Json::object({{"panelType", "v2board"}}));
        EXPECT_FALSE(page.state->luckyCard());
        EXPECT_FALSE(page.state->luckyTip());
        EXPECT_FALSE(page.state->metronPanel());
        testutil::runSync(page.state->onNormalCheckin());
        EXPECT_EQ(page.banner(), page.env.texts->checkInFailed());
        EXPECT_EQ(page.env.requests(kCheckin), 0);
        // A check-in that is not offered does not count as the day's, so the controls stay
        // enabled.
        EXPECT_TRUE(page.state->controlsEnabled());
    }
}

TEST(CheckinNormal, TheAnswerSetsTheBannerAndTheDayDisablesBothCards)
{
    Page page(v2boardScenario(answer(true, 524288000, "签到成功，获得 500 MB")));
    EXPECT_TRUE(page.state->controlsEnabled());
    EXPECT_TRUE(page.state->luckyTip());
    EXPECT_FALSE(page.state->doneBanner());
    EXPECT_EQ(page.state->remainingText(), QStringLiteral("8.50 GB"));
    // Attached after the page has opened, so it counts only what the check-in itself emits.
    QSignalSpy changed(page.state.get(), &CheckinState::changed);

    testutil::runSync(page.state->onNormalCheckin());
    // The service's text, with the traffic it adds.
    EXPECT_EQ(page.banner(), QStringLiteral("签到成功，获得 +500 MB 流量"));
    EXPECT_EQ(page.state->resultSuccess(), true);
    EXPECT_FALSE(page.state->normalBusy());
    EXPECT_TRUE(page.state->checkedInToday());
    EXPECT_FALSE(page.state->controlsEnabled());
    EXPECT_FALSE(page.state->luckyTip());
    // The banner shows the result, not the done hint.
    EXPECT_FALSE(page.state->doneBanner());
    // More than one signal is needed: the page has to redraw when it becomes busy and again when
    // the result is in.
    EXPECT_GE(changed.count(), 2);

    // Once done, the service answers at once without the panel.
    testutil::runSync(page.state->onNormalCheckin());
    EXPECT_EQ(page.banner(), page.env.texts->alreadyCheckedInComeTomorrow());
    // Still one request after two check-ins, so the second answer came from the application's own
    // record of the day.
    EXPECT_EQ(page.env.requests(kCheckin), 1);

    // A page opened again, and after a restart that reads the stored day.
    page.open();
    // The new state has no result message, so the hint that the day is done may show now.
    EXPECT_TRUE(page.state->doneBanner());
    EXPECT_FALSE(page.state->controlsEnabled());
    // Stands in for a restart: the day held in memory is cleared, then loaded again from storage.
    // Without the reset the checks below would pass on the old value.
    page.env.stack->checkin.resetCheckedInToday();
    testutil::runSync(page.env.stack->userStartup.loadCheckinState());
    page.open();
    EXPECT_TRUE(page.state->checkedInToday());
    EXPECT_TRUE(page.state->doneBanner());
    EXPECT_EQ(page.state->toJson()["normalEnabled"], false);
    EXPECT_EQ(page.state->toJson()["luckyEnabled"], false);
}

TEST(CheckinNormal, ARefusalIsAFailureBanner)
{
    // Data is false and no traffic is given; the panel's text is shown unchanged, where a success
    // has its text rebuilt with the amount.
    Page page(v2boardScenario(answer(false, 0, "签到暂不可用")));
    testutil::runSync(page.state->onNormalCheckin());
    EXPECT_EQ(page.banner(), QStringLiteral("签到暂不可用"));
    EXPECT_EQ(page.state->resultSuccess(), false);
}

TEST(CheckinFlow, ASecondTapWhileOneRunsDoesNothing)
{
    Page page(slowScenario());
    // The task runs at once up to its first wait, so the page is already busy on the next line
    // although nothing has awaited it.
    QCoro::Task<> first = page.state->onNormalCheckin();
    EXPECT_TRUE(page.state->normalBusy());
    EXPECT_FALSE(page.state->controlsEnabled());
    // A valid stake makes sure the lucky tap is turned away because a check-in is running, not
    // because of its input.
    page.state->setStakeText(QStringLiteral("1"));
    testutil::runSync(page.state->onLuckyCheckin());
    testutil::runSync(page.state->onNormalCheckin());
    // The ignored taps have returned, and they must not have cleared the flag that belongs to the
    // first one.
    EXPECT_TRUE(page.state->normalBusy());
    EXPECT_FALSE(page.state->luckyBusy());
    // Only now is the first check-in run to its end; the request count after it shows that the
    // other taps sent nothing.
    testutil::runSync(std::move(first));
    EXPECT_FALSE(page.state->normalBusy());
    EXPECT_EQ(page.env.requests(kCheckin), 1);
    EXPECT_FALSE(page.state->showWheel());
}

TEST(CheckinFlow, APageClosedBeforeTheAnswerIsLeftAlone)
{
    for (const bool lucky : {false, true}) {
        SCOPED_TRACE(lucky ? "lucky" : "normal");
        Page page(slowScenario());
        // Needed for the lucky run, which would otherwise stop at the empty stake before sending
        // anything.
        page.state->setStakeText(QStringLiteral("1"));
        QCoro::Task<> running = lucky ? page.state->onLuckyCheckin() : page.state->onNormalCheckin();
        // The state is destroyed while its coroutine is waiting for the delayed answer. When it
        // resumes on the next line it must not touch the page again; the user and the panel live
        // in env and are still there.
        page.state.reset();
        testutil::runSync(std::move(running));
        // The service still counts the answered day.
        EXPECT_TRUE(page.env.user().hasCheckedInToday());
        EXPECT_EQ(page.env.requests(kCheckin), 1);
    }
}

TEST(CheckinUnit, TheHighlightSlidesOnceToTheNewUnit)
{
    Page page(v2boardScenario());
    QSignalSpy slides(page.state.get(), &CheckinState::highlightChanged);
    // The highlight's place runs from 0 for GB to 48 for MB.
    EXPECT_EQ(page.state->highlightX(), 0);
    page.state->setStakeText(QStringLiteral("3"));

    page.state->onUnitChanged(QStringLiteral("MB"));
    EXPECT_EQ(page.state->stakeUnit(), QStringLiteral("MB"));
    EXPECT_EQ(page.state->previousUnit(), QStringLiteral("GB"));
    // The unit changes at once but the highlight has not moved yet: only the clock moves it.
    EXPECT_EQ(page.state->highlightX(), 0);
    page.clock.advance(75ms);
    EXPECT_GT(page.state->highlightX(), 24);  // past half way: the curve eases out
    EXPECT_LT(page.state->highlightX(), 48);
    // That makes 175 ms in all, past the end of the slide, and the place must rest at 48 without
    // overshooting.
    page.clock.advance(100ms);
    EXPECT_EQ(page.state->highlightX(), 48);
    // Taken after the slide has ended, so any later signal could only come from a new one.
    const int afterFirst = int(slides.count());

    // The same unit again does nothing; the typed amount is kept as it is.
    page.state->onUnitChanged(QStringLiteral("MB"));
    page.clock.advance(200ms);
    EXPECT_EQ(slides.count(), afterFirst);
    EXPECT_EQ(page.state->stakeText(), QStringLiteral("3"));
    // No timer may stay behind once a slide is over, or an idle page would keep waking up.
    EXPECT_EQ(page.clock.pendingTimers(), 0);

    // The way back slides too and swaps the previous unit, so the animation runs in both
    // directions.
    page.state->onUnitChanged(QStringLiteral("GB"));
    page.clock.advance(160ms);
    EXPECT_EQ(page.state->highlightX(), 0);
    EXPECT_EQ(page.state->previousUnit(), QStringLiteral("MB"));
}

TEST(CheckinWheel, BackLeavesTheWheelFirstThenThePage)
{
    Page page(v2boardScenario(answer(true, -1073741824, "运气签到完成")));
    page.lucky(QStringLiteral("5"));
    ASSERT_TRUE(page.state->showWheel());
    // A guarded pointer turns null when the wheel is destroyed, which lets the test see the
    // deletion without owning the object.
    QPointer<LuckyWheelState> wheel = page.state->wheel();

    // The first back() only drops the wheel: the page stays open, with no result and the day
    // marked as done.
    page.state->back();
    EXPECT_EQ(page.closes, 0);
    EXPECT_FALSE(page.state->showWheel());
    EXPECT_FALSE(page.state->hasResult());
    EXPECT_TRUE(page.state->doneBanner());
    EXPECT_FALSE(page.state->controlsEnabled());
    EXPECT_EQ(page.state->toJson()["wheel"], Json());
    // Closed before its start: it never spins.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deletion is deferred to the event loop, which is not running here, so the posted delete
    // events are flushed above; otherwise the pointer would still be set.
    EXPECT_TRUE(wheel.isNull());
    // Moves the clock well on after the wheel is gone: a start or spin timer left behind would
    // fire here on a destroyed object.
    page.clock.advance(5s);

    // With no wheel to leave, back() now calls the close callback, exactly once.
    page.state->back();
    EXPECT_EQ(page.closes, 1);
}

TEST(CheckinMetron, TheDayTheMetronPanelReportsDisablesTheCards)
{
    // No check-in is made in this test: isAbleToCheckin is false in the fetched account, and that
    // alone marks the day as done. Used traffic comes as a number and as a string, and both must
    // be read: 2 GiB - 0.5 GiB - 0 = 1.5 GiB, the "1.50 GB" below.
    Json s = parseJson(std::string_view(R"({"family": "sspanelMetron", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "session": "sess-demo"}],
        "userInfo": {"user": {"id": "7", "email": "demo@example.com", "user_name": "demo", "class": 2,
            "class_expire": "2099-12-31 23:59:59", "money": "1.00", "transfer_enable": 2147483648,
            "u": 536870912, "d": "0", "uuid": "1b2c3d4e", "isAbleToCheckin": false},
            "ssrSubToken": "AbCdEf123", "baseUrl": "https://sub.example.com/"}, "shops": []})"));
    Page page(s, Json::object({{"panelType", "sspanelMetron"}}));
    EXPECT_TRUE(page.state->metronPanel());
    EXPECT_FALSE(page.state->luckyCard());
    EXPECT_TRUE(page.state->checkedInToday());
    EXPECT_TRUE(page.state->doneBanner());
    EXPECT_FALSE(page.state->controlsEnabled());
    EXPECT_EQ(page.state->remainingText(), QStringLiteral("1.50 GB"));
}
