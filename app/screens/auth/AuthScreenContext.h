#pragma once

#include "net/v2board/BaseApi.h"

#include <QObject>

#include <functional>

class QQmlEngine;

namespace tamsel {

class AppConfigService;
class AuthService;
class Clock;
class CustomerService;
class GuestApi;
class Navigator;
class PreferenceStore;
class S;
class SecureStorage;
class TokenService;

// What the sign-in, registration and password-reset pages work through; the
// composition root hands one to the engine and the pages' states take it from
// there when QML creates them. Everything outlives the engine.
class AuthScreenContext : public QObject {
    Q_OBJECT
public:
    struct Services {
        Clock &clock;
        AuthService &auth;
        TokenService &tokens;
        SecureStorage &storage;
        // The plain preference store.
        PreferenceStore &preferences;
        const AppConfigService &config;
        Navigator &navigator;
        CustomerService &customerService;
        GuestApi &guestApi;
        // For the panel clients built per call (SSPanelMetronAuthApi).
        PanelServices panel;
        // The texts of the current locale.
        std::function<const S &()> texts;
    };

    explicit AuthScreenContext(Services services, QObject *parent = nullptr)
        : QObject(parent), services(std::move(services))
    {}

    // `context` must outlive the engine.
    static void provide(QQmlEngine &engine, AuthScreenContext &context);
    // None when nothing was provided.
    static AuthScreenContext *of(const QQmlEngine *engine);

    Services services;
};

}  // namespace tamsel
