#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>

class QQmlEngine;

namespace tamsel {

class AppConfigService;
class Clipboard;
class Clock;
class CustomRulesService;
class Navigator;
class ProxyPortService;
class ProxyService;
class RulesReloadScheduler;
class S;
class SecureStorage;
class SignOutService;
class ThemeProvider;
class UiHost;
class UserProvider;
class WebCookies;
struct ConnectionFlags;

// What the more-options page, the proxy settings page, the rules editor and
// its preview work through; the composition root hands one to the engine.
// Everything outlives it.
class OptionsScreenContext : public QObject {
    Q_OBJECT
public:
    struct Services {
        Clock &clock;
        ProxyService &proxy;
        ProxyPortService &ports;
        CustomRulesService &rules;
        RulesReloadScheduler &reloads;
        ConnectionFlags &flags;
        SecureStorage &storage;
        const AppConfigService &config;
        ThemeProvider &theme;
        UserProvider &user;
        SignOutService &auth;
        Navigator &navigator;
        UiHost &ui;
        Clipboard &clipboard;
        WebCookies &cookies;
        // Disconnects, clears the caches and loads the configuration again.
        std::function<QCoro::Task<>()> reloadConfig;
        std::function<const S &()> texts;
    };

    explicit OptionsScreenContext(Services services, QObject *parent = nullptr)
        : QObject(parent), services(std::move(services))
    {}

    // `context` must outlive the engine.
    static void provide(QQmlEngine &engine, OptionsScreenContext &context);
    // None when nothing was provided.
    static OptionsScreenContext *of(const QQmlEngine *engine);

    Services services;
};

}  // namespace tamsel
