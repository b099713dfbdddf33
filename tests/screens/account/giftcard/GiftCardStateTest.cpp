// The gift card page's holder over the application's user state holder
// against tesmer-fakepanel: the request path per panel type, blank and padded
// codes, a refusal that keeps the code, and the success that closes with true.

#include "screens/account/AccountPagesEnv.h"

#include "l10n/S.h"
#include "screens/account/giftcard/GiftCardState.h"
#include "screens/account/options/MoreOptionsState.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tamsel;
using namespace testscreens;
using namespace testutil;

namespace {

const QString kRedeem = QStringLiteral("api/v1/user/redeemgiftcard");
const QString kXboardRedeem = QStringLiteral("api/v1/user/giftcard/redeem");

// A v2board panel with the single card GIFT10, worth 1000 cents. The tests' other codes aren't
// among its cards, so they are refused.
Json giftPanel()
{
    return v2boardPanel(Json::object(
        {{"giftcards",
          parseJson(std::string_view(
              R"([{"code": "GIFT10", "type": 1, "value": 1000, "message": "兑换成功", "rewards": [{"type": "balance", "value": 1000}]}])"))}}));
}

// A signed-in user with the page's holder started. env is declared before state, so the holder is
// destroyed first, while the services it was started with still exist.
struct GiftPage {
    explicit GiftPage(const char *panelType = "v2board") : env(giftPanel(), Json::object({{"panelType", panelType}}))
    {
        env.users.signIn();
        env.users.fetch();
        state = std::make_unique<GiftCardState>();
        state->start(env.services());
    }

    // Adds up both redeem paths, so a request sent to the wrong one for the panel type is counted
    // too.
    int sent() const { return env.requests(kRedeem) + env.requests(kXboardRedeem); }

    AccountPagesEnv env;
    std::unique_ptr<GiftCardState> state;
};

}  // namespace

TEST(GiftCard, ThePanelTypeChoosesTextsTipsAndPath)
{
    struct Row {
        const char *type;
        int tips;
        QString path;
        const char *field;
        // Only xboard's cards hold the blind box with its random rewards.
        QString (S::*description)() const;
    } rows[] = {
        {"v2board", 2, kRedeem, "giftcard", &S::giftCardBenefitsHint},
        {"v2board_xiao", 5, kRedeem, "giftcard", &S::giftCardUses},
        {"v3board", 5, kRedeem, "giftcard", &S::giftCardUses},
        {"xboard", 4, kXboardRedeem, "code", &S::giftCardUsesWithRandom},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.type);
        // A new page for each type, so the request counts start from zero.
        GiftPage page(r.type);
        const QStringList tips = page.state->tips();
        EXPECT_EQ(tips.size(), r.tips);
        EXPECT_EQ(tips.last(), page.env.texts().giftCardIrreversible());
        const QString description = (page.env.texts().*r.description)();
        EXPECT_EQ(page.state->description(), description);
        // The more-options row (where the panel has gift cards) promises what this page says.
        std::optional<QString> row;
        // row stays empty if the panel type's options have no gift card entry.
        for (const MoreOptionsState::Row &option :
             MoreOptionsState::rowsFor(page.env.texts(), page.env.users.config, false)) {
            if (option.name == QLatin1String("giftCard"))
                row = option.subtitle;
        }
        // Plain v2board is the one type here without the entry. The string_view compares the
        // characters; comparing the two char pointers would not.
        EXPECT_EQ(row.has_value(), std::string_view(r.type) != "v2board");
        // Without an entry the fallback equals the expected text and this check passes, so it says
        // something only for the other three types.
        EXPECT_EQ(row.value_or(description), description);
        // The code is unknown to the panel, but the refused request is still recorded, which is
        // enough to check its path, its field name and the trimming.
        page.state->setCode(QStringLiteral("  NOPE  "));
        runSync(page.state->redeemNow());
        EXPECT_EQ(page.env.requests(r.path), 1);
        EXPECT_EQ(page.env.lastFields(r.path).value(QString::fromLatin1(r.field)), QStringLiteral("NOPE"));
    }
    GiftPage xiao("v2board_xiao");
    GiftPage xboard("xboard");
    EXPECT_NE(xiao.state->description(), xboard.state->description());
    EXPECT_NE(xiao.state->tips(), xboard.state->tips());
}

TEST(GiftCard, BlankCodesSendNothingAndARefusalKeepsTheCode)
{
    GiftPage page;
    for (const char *blank : {"", "   ", "\t\n"}) {
        page.state->setCode(QString::fromLatin1(blank));
        runSync(page.state->redeemNow());
    }
    EXPECT_EQ(page.sent(), 0);
    // Three copies of the line: each blank attempt shows its own toast.
    EXPECT_EQ(page.env.ui.toastLines(), QStringList(3, QStringLiteral("text: Please enter the gift card code")));

    // Drops the three toasts from above, so the count below covers the refusal alone.
    page.env.ui.clear();
    page.state->setCode(QStringLiteral("WRONG"));
    runSync(page.state->redeemNow());
    EXPECT_EQ(page.sent(), 1);
    EXPECT_EQ(page.state->code(), QStringLiteral("WRONG"));
    EXPECT_FALSE(page.state->isRedeeming());
    ASSERT_EQ(page.env.ui.toastLines().size(), 1);
    EXPECT_TRUE(page.env.ui.toastLines().first().startsWith(QStringLiteral("text: ")));
    EXPECT_EQ(page.env.ui.openCount(), 0);
}

TEST(GiftCard, SuccessEmptiesTheFieldAndItsDialogClosesThePageWithTrue)
{
    GiftPage page;
    // The push is kept as a pending result and is only awaited once the dialog has closed the
    // page.
    auto pushed = page.env.navigator.push(QStringLiteral("/gift-card"));
    // Taken after the fixture's own fetch, so only loads caused by the redemption count as new.
    const int userLoads = page.env.requests(QStringLiteral("api/v1/user/info"));
    page.state->setCode(QStringLiteral(" GIFT10 "));
    page.state->redeem();
    // The redemption is only started, not run to its end, because it is the test that has to close
    // the dialog. The ASSERT also guards the use of the pointer below.
    ASSERT_TRUE(waitUntil([&] { return page.env.ui.openNamed(QStringLiteral("giftCard.success")) != nullptr; }));
    const std::shared_ptr<UiDialog> dialog = page.env.ui.openNamed(QStringLiteral("giftCard.success"));
    EXPECT_FALSE(dialog->request().dismissible);
    // The API layer's text of a balance card of 1000 cents.
    EXPECT_EQ(dialog->request().properties.value("message").toString(), QStringLiteral("💰 余额增加 ¥10.00"));
    EXPECT_TRUE(page.state->code().isEmpty());
    // The user is fresh before the dialog shows.
    EXPECT_GT(page.env.requests(QStringLiteral("api/v1/user/info")), userLoads);
    // The page is still on the stack under the dialog; it leaves only after the dialog has closed.
    EXPECT_EQ(page.env.navigator.depth(), 2);

    dialog->viewClosed(true);
    const QVariant result = runSync(std::move(pushed));
    EXPECT_EQ(result, QVariant(true));
    EXPECT_EQ(page.env.navigator.depth(), 1);
    // The busy flag may fall a little after the page has gone, so it is waited for rather than
    // read at once.
    EXPECT_TRUE(waitUntil([&] { return !page.state->isRedeeming(); }));
}

TEST(GiftCard, APageClosedDuringARedemptionStaysSilent)
{
    Json s = giftPanel();
    // The refusal arrives after 300 ms, which leaves time to destroy the holder while the request
    // is under way.
    s["routes"] = parseJson(std::string_view(R"([{"method": "POST", "path": "api/v1/user/redeemgiftcard",
        "replies": [{"status": 400, "json": {"message": "礼品卡无效"}, "delayMs": 300}]}])"));
    AccountPagesEnv env(s);
    env.users.signIn();
    auto state = std::make_unique<GiftCardState>();
    state->start(env.services());
    state->setCode(QStringLiteral("X"));
    auto run = state->redeemNow();
    state.reset();
    // The run outlives its holder and must still reach its end, without touching the destroyed
    // holder after the reply. The refusal would show a toast on an open page.
    runSync(std::move(run));
    EXPECT_EQ(env.requests(kRedeem), 1);
    EXPECT_TRUE(env.ui.toastLines().isEmpty());
}
