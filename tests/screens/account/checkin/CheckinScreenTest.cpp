// The check-in page offscreen in the real root view, over the user state
// holder and tesmer-fakepanel: the cards follow the state, taps reach it, the
// wheel is painted and turns, and nothing warns.
#include "screens/UserEnv.h"
#include "screens/account/checkin/CheckinState.h"
#include "screens/account/checkin/LuckyWheelPainter.h"
#include "screens/account/checkin/LuckyWheelState.h"
#include "ui/ViewFixture.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace tamsel;
using testscreens::UserEnv;
using namespace std::chrono_literals;

namespace {

Json scenario()
{
    // The account has 3 GiB and nothing used; the check-in answer takes away 268435456 bytes,
    // which is 256 MiB, so the wheel ends on a loss.
    Json s = parseJson(std::string_view(R"({"family": "v2board", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "token": "tok-demo",
                      "authData": "Bearer demo-auth"}],
        "user": {"id": 7, "email": "demo@example.com", "transfer_enable": 3221225472, "u": 0, "d": 0,
                 "plan_id": 2, "expired_at": 4102444800, "balance": 0},
        "checkin": {"data": true, "traffic": -268435456, "message": "运气签到完成"}})"));
    return s;
}

// The view fixture is the base class, so the user environment is destroyed before it. The user is
// signed in during construction, ahead of any page.
struct CheckinView : ViewFixture {
    CheckinView() : env(scenario(), Json::object({{"panelType", "v3board"}}))
    {
        env.signIn();
        env.fetch();
    }

    void open()
    {
        ASSERT_TRUE(load());
        ASSERT_GE(shell.navigator.pushPage(QStringLiteral("CheckinScreen.qml")), 0);
        settle();
        page = currentPage();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->objectName(), QStringLiteral("page.checkin"));
        state = qobject_cast<CheckinState *>(page->property("checkinState").value<QObject *>());
        ASSERT_NE(state, nullptr);
        // The page's own QML state is started by the test with the environment's user, config and
        // clock. The last callback pops the navigator, which is how back() on the cards closes the
        // page.
        state->start(CheckinDeps{env.user(), env.config, env.clock, [this]() -> const S & { return *env.texts; },
                                 [this] { shell.navigator.pop(); }},
                     11);
        settle();
    }

    bool enabled(const char *name) const
    {
        // A missing item reads the same as a disabled one, so a false result alone does not show
        // that the control exists.
        QQuickItem *item = find(QString::fromLatin1(name));
        return item && item->isEnabled();
    }

    UserEnv env;
    QQuickItem *page = nullptr;
    CheckinState *state = nullptr;
};

}  // namespace

TEST(CheckinScreen, TapsReachTheStateAndTheWheelTurnsThenBackShowsTheDayDone)
{
    CheckinView view;
    view.open();
    // A failed ASSERT inside open() only returns from open(), so the test has to stop itself
    // before using a null state.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(view.enabled("checkin.normal"));
    EXPECT_TRUE(view.enabled("checkin.lucky"));
    EXPECT_NE(view.find(QStringLiteral("checkin.luckyTip")), nullptr);
    EXPECT_EQ(view.find(QStringLiteral("checkin.banner")), nullptr);

    // A tap on MB slides the highlight over.
    view.click(view.find(QStringLiteral("checkin.unitMB")));
    // No clock is advanced by hand in this test, so the slide is given up to 2 seconds to reach
    // its end at 48.
    EXPECT_TRUE(testutil::waitUntil([&] { return view.state->highlightX() == 48; }, 2s));
    EXPECT_EQ(view.state->stakeUnit(), QStringLiteral("MB"));

    // An empty stake: the banner, nothing sent.
    view.click(view.find(QStringLiteral("checkin.lucky")));
    EXPECT_NE(view.find(QStringLiteral("checkin.banner")), nullptr);
    EXPECT_EQ(view.env.requests(QStringLiteral("api/v1/user/checkin")), 0);

    // The click gives the field focus; without it the typed digits would not reach the stake.
    view.click(view.find(QStringLiteral("checkin.stake")));
    view.type(QStringLiteral("512"));
    EXPECT_EQ(view.state->stakeText(), QStringLiteral("512"));
    view.click(view.find(QStringLiteral("checkin.lucky")));
    // The tap starts a request to the fake panel, and the wheel shows only after the answer.
    ASSERT_TRUE(testutil::waitUntil([&] { return view.state->showWheel(); }, 10s));
    view.settle();
    auto *segments = qobject_cast<LuckyWheelPainter *>(view.find(QStringLiteral("checkin.wheel.segments")));
    ASSERT_NE(segments, nullptr);
    EXPECT_EQ(segments->segments(), view.state->wheel()->segments());
    // Catching the wheel past 90 degrees before waiting for the end shows that the painted item
    // really turns; the finished state alone would not.
    ASSERT_TRUE(testutil::waitUntil([&] { return segments->rotation() > 90; }, 3s));
    ASSERT_TRUE(testutil::waitUntil([&] { return view.state->wheel()->isFinished(); }, 8s));
    view.settle();
    // The item's rotation is compared with the state's to show that the binding still holds once
    // the spin is over.
    EXPECT_NEAR(segments->rotation(), view.state->wheel()->rotationDegrees(), 1e-6);
    QQuickItem *chip = view.find(QStringLiteral("checkin.wheel.result"));
    ASSERT_NE(chip, nullptr);
    // Grabbing renders the scene, the wheel and result chip included; only a missing image fails,
    // no pixels are compared.
    const QImage shot = view.window->grabWindow();
    EXPECT_FALSE(shot.isNull());

    // Back leaves the wheel for the cards, with the day done.
    view.state->back();
    view.settle();
    EXPECT_EQ(view.find(QStringLiteral("checkin.wheel.segments")), nullptr);
    EXPECT_NE(view.find(QStringLiteral("checkin.doneBanner")), nullptr);
    EXPECT_FALSE(view.enabled("checkin.normal"));
    EXPECT_FALSE(view.enabled("checkin.lucky"));
    EXPECT_FALSE(view.enabled("checkin.stake"));
    // With the wheel gone, this second back() runs the close callback, and the navigator returns
    // to its single root page.
    view.state->back();
    view.settle();
    EXPECT_EQ(view.shell.navigator.depth(), 1);
    EXPECT_EQ(view.messages(), QStringList());
}

TEST(CheckinScreen, ThePageLoadsWithoutWarningsInDarkMode)
{
    CheckinView view;
    // Chosen before open(), so the page is built dark from the start.
    view.provider.setThemeMode(ThemeProvider::Dark);
    view.open();
    ASSERT_FALSE(HasFatalFailure());
    // Called on the state directly and run to its end, so the banner and the disabled card can be
    // checked without waiting.
    testutil::runSync(view.state->onNormalCheckin());
    view.settle();
    EXPECT_NE(view.find(QStringLiteral("checkin.banner")), nullptr);
    EXPECT_FALSE(view.enabled("checkin.normal"));
    EXPECT_EQ(view.messages(), QStringList());
}
