#pragma once

#include "net/v2board/User.h"

#include <QObject>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QQmlEngine;

namespace tamsel {

class AppConfigService;
class AppEventBus;
class Clock;
class CountryMatcher;
class CustomerService;
class Navigator;
class ProxyService;
class S;
class SecureStorage;
class SubscriptionService;
class TokenService;
class UiHost;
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
        // The node page's seams; empty (null) where a caller offers none.
        // AuthService.getUser, a cached user allowed.
        std::function<QCoro::Task<std::optional<User>>()> getUser = {};
        // The one the views' flags use, for dropping its caches on a refresh.
        CountryMatcher *countryMatcher = nullptr;
        // NetworkInterfaceUtils.detectPppoe.
        std::function<QCoro::Task<QStringList>()> detectPppoe = {};
        // What a view's own task let escape goes to the error hooks.
        std::function<void(const QString &error)> reportError = {};
        // The tray's node menu follows the home tab's nodes.
        std::function<void()> refreshTrayNodes = {};
        // The toasts that outlive the page that asked for them (a loading toast).
        UiHost *ui = nullptr;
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
