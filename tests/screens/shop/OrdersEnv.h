#pragma once

#include "ShopEnv.h"

#include "platform/RecordingClipboard.h"

#include <functional>

namespace testscreens {

const Json kMetronConfig = Json::object({{"panelType", "sspanelMetron"}});

// The v2board demo panel with these orders.
inline Json v2boardOrders(const char *orders)
{
    Json s = v2boardShop();
    s["orders"] = parseJson(std::string_view(orders));
    return s;
}

inline Json metronPanel(const char *routes = "[]")
{
    Json s = shopFixture("metron-basic.json");
    s["routes"] = parseJson(std::string_view(routes));
    return s;
}

// The shop's services with a recording clipboard, signed in and loaded, and a
// wait for the holder under test and the payment pages it opened.
struct OrdersEnv {
    explicit OrdersEnv(const Json &scenario, Json config = Json::object())
        : shop(scenario, std::move(config), QStringLiteral("en"))
    {
        shop.services.clipboard = &clipboard;
        shop.user.signIn();
        shop.user.fetch();
        shop.ui.clear();
    }

    ~OrdersEnv() { settle(); }

    void settle()
    {
        shop.settle();
        if (busy)
            testutil::waitUntil([this] { return !busy(); }, std::chrono::seconds(20));
    }

    // Starts a holder of the environment's services and waits for its first load.
    template<typename State>
    State &make()
    {
        auto *raw = new State();
        holder.reset(raw);
        busy = [raw] { return raw->isBusy(); };
        raw->start(shop.services);
        settle();
        return *raw;
    }

    // Checks the model as the views use it for as long as the environment lives.
    void watch(QAbstractItemModel *model)
    {
        testers.push_back(
            std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Fatal));
    }

    // Puts a page on the navigator as its opener would, keeping its result.
    void open(const QString &route)
    {
        runDetached(
            [](Navigator &navigator, QString r, std::shared_ptr<QVariant> out) -> QCoro::Task<> {
                *out = co_await navigator.push(r);
            }(shop.navigator, route, popped),
            QStringLiteral("[test] "));
    }

    int requests(const QString &path) const { return shop.user.requests(path); }
    QStringList bodies(const QString &path) const { return shop.bodies(path); }
    QStringList toasts() const { return shop.ui.toastLines(); }

    ShopEnv shop;
    RecordingClipboard clipboard;
    std::function<bool()> busy;
    std::unique_ptr<QObject> holder;
    // Before the holder's models go.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    // What the page opened by open() closed with.
    std::shared_ptr<QVariant> popped = std::make_shared<QVariant>();
};

}  // namespace testscreens
