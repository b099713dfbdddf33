#pragma once

#include <QObject>

#include <functional>

class QQmlEngine;

namespace tamsel {

class AppConfigService;
class Clipboard;
class Clock;
class Navigator;
class PaymentService;
class PlanApi;
class S;
class SSPanelMetronShopApi;
class UiHost;
class UrlLauncher;
class UserProvider;

// What the shop tab, its purchase sheet and the payment page work through;
// the composition root hands one to the engine. Everything outlives the engine.
class ShopContext : public QObject {
    Q_OBJECT
public:
    struct Services {
        Clock &clock;
        const AppConfigService &config;
        UserProvider &user;
        PlanApi &planApi;
        SSPanelMetronShopApi &metronShopApi;
        PaymentService &payment;
        UiHost &ui;
        UrlLauncher &urls;
        Navigator &navigator;
        // The texts of the current locale.
        std::function<const S &()> texts;
        // The coupons page's copy; the composition root sets it.
        Clipboard *clipboard = nullptr;
    };

    explicit ShopContext(Services services, QObject *parent = nullptr) : QObject(parent), services(std::move(services))
    {}

    // `context` must outlive the engine.
    static void provide(QQmlEngine &engine, ShopContext &context);
    // None when nothing was provided.
    static ShopContext *of(const QQmlEngine *engine);

    Services services;
};

}  // namespace tamsel
