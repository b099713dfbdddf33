#pragma once

#include "screens/UserEnv.h"

#include "net/v2board/AppEventBus.h"
#include "platform/RecordingUrlLauncher.h"
#include "screens/shop/MainTabs.h"
#include "screens/shop/PaymentState.h"
#include "screens/shop/ShopContext.h"
#include "screens/shop/ShopState.h"
#include "shell/Navigator.h"
#include "shell/RecordingUiHost.h"
#include "util/Clock.h"

#include <QAbstractItemModelTester>

#include <memory>
#include <vector>

namespace testscreens {

// A fixture of tests/fixtures/fakepanel.
Json shopFixture(const char *name);
// The demo panel with four plans, a current plan with a reset price and 85 % used,
// a payment page at checkout that is paid at the second poll, and a 15 % coupon.
Json v2boardShop();

struct FakeTabs final : MainTabs {
    void switchTab(int index) override { switches.push_back(index); }
    std::vector<int> switches;
};

// The shop's services over the application's panel stack on tesmer-fakepanel,
// with the poll timer on a manual clock, recording toasts, dialogs and
// launches, and the payment page made as the navigator pushes it.
struct ShopEnv {
    explicit ShopEnv(const Json &scenario, Json config = Json::object(), QString locale = QStringLiteral("zh_CN"))
        : user(scenario, std::move(config), locale), services{clock,
                                                              user.config,
                                                              user.user(),
                                                              user.stack->registry.planApi(),
                                                              user.stack->metronShopApi,
                                                              user.stack->payment,
                                                              ui,
                                                              urls,
                                                              navigator,
                                                              [this]() -> const S & { return *user.texts; }}
    {
        navigator.setAttached(true);
        QObject::connect(&navigator, &Navigator::pushRequested, &navigator,
                         [this](const QString &url, const QVariantMap &properties) {
                             if (!url.endsWith(QStringLiteral("PaymentScreen.qml")))
                                 return;
                             auto page = std::make_unique<PaymentState>();
                             page->start(services, PaymentState::orderOf(properties.value("order").toMap()));
                             testers.push_back(std::make_unique<QAbstractItemModelTester>(
                                 page->methods(), QAbstractItemModelTester::FailureReportingMode::Fatal));
                             pages.push_back(std::move(page));
                         });
        purchasedListener = user.stack->bus.subscribe([this](const AppEvent &e) {
            if (e.type == SubscriptionEventType::purchased)
                ++purchased;
        });
    }

    ~ShopEnv()
    {
        settle();
        user.stack->bus.unsubscribe(purchasedListener);
    }

    // Signs in, loads the user and starts the shop; waits for its load.
    ShopState &startShop()
    {
        user.signIn();
        user.fetch();
        shop = std::make_unique<ShopState>();
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            shop->plans(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        shop->start(services, &tabs);
        settle();
        return *shop;
    }

    // Waits until nothing of the shop or its pages is under way.
    void settle()
    {
        testutil::waitUntil(
            [this] {
                if (shop && shop->isBusy())
                    return false;
                for (const auto &p : pages) {
                    if (p->isBusy())
                        return false;
                }
                return !user.user().isLoadInFlight();
            },
            std::chrono::seconds(20));
    }

    PaymentState *page() const { return pages.empty() ? nullptr : pages.back().get(); }

    // The bodies of the requests to one panel path, in order.
    QStringList bodies(const QString &panelPath) const
    {
        QStringList out;
        for (const Json &r : user.panel.records()) {
            if (r.value("panelPath", std::string()) == panelPath.toStdString())
                out.append(QString::fromStdString(r.value("body", std::string())));
        }
        return out;
    }

    UserEnv user;
    ManualClock clock;
    RecordingUiHost ui;
    RecordingUrlLauncher urls;
    Navigator navigator{nullptr};
    FakeTabs tabs;
    ShopContext::Services services;
    std::unique_ptr<ShopState> shop;
    std::vector<std::unique_ptr<PaymentState>> pages;
    // Before the models go.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    int purchased = 0;
    int purchasedListener = 0;
};

}  // namespace testscreens
