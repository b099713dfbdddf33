#pragma once

#include <QObject>

#include <functional>

class QQmlEngine;

namespace tamsel {

class AppConfigService;
class AppEventBus;
class Clock;
class CustomerService;
class Navigator;
class ProxyService;
class S;
class SecureStorage;
class SubscriptionService;
class TokenService;
class UserProvider;
struct ConnectionFlags;

// What the main screen and its home tab work through; the composition root
// hands one to the engine and the screens' states take it from there when QML
// creates them. Everything outlives the engine.
class MainScreenContext : public QObject {
    Q_OBJECT
public:
    struct Services {
        Clock &clock;
        ProxyService &proxy;
        SubscriptionService &subscriptions;
        ConnectionFlags &flags;
        SecureStorage &storage;
        AppEventBus &events;
        UserProvider &user;
        TokenService &tokens;
        const AppConfigService &config;
        Navigator &navigator;
        CustomerService &customerService;
        // The texts of the current locale.
        std::function<const S &()> texts;
        // The application's exit path (a second back within 2 s).
        std::function<void()> closeApp;
    };

    explicit MainScreenContext(Services services, QObject *parent = nullptr)
        : QObject(parent), services(std::move(services))
    {}

    // `context` must outlive the engine.
    static void provide(QQmlEngine &engine, MainScreenContext &context);
    // None when nothing was provided.
    static MainScreenContext *of(const QQmlEngine *engine);

    Services services;
};

}  // namespace tamsel
