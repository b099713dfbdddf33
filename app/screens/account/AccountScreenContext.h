#pragma once

#include "l10n/LocaleProvider.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class QQmlEngine;

namespace tamsel {

class AppConfigService;
class Clock;
class CustomerService;
class Navigator;
class PreferenceStore;
class S;
class SecureStorage;
class SignOutService;
class ThemeProvider;
class TokenService;
class UiHost;
class UrlLauncher;
class UserApi;
class UserProvider;

// What the account screens (the profile tab and the pages it opens) work
// through; the composition root hands one to the engine. Everything outlives it.
class AccountScreenContext : public QObject {
    Q_OBJECT
public:
    struct Services {
        const Clock &clock;
        UserProvider &user;
        const AppConfigService &config;
        Navigator &navigator;
        CustomerService &customerService;
        TokenService &tokens;
        SignOutService &auth;
        PreferenceStore &preferences;
        ThemeProvider &theme;
        UrlLauncher &launcher;
        UiHost &ui;
        // The texts of the current locale, and that locale.
        std::function<const S &()> texts;
        std::function<AppLocale()> locale;
        // The installed version ("1.2.3").
        std::function<QCoro::Task<QString>()> appVersion;
        UserApi &userApi;
        SecureStorage &storage;
    };

    explicit AccountScreenContext(Services services, QObject *parent = nullptr)
        : QObject(parent), services(std::move(services))
    {}

    // `context` must outlive the engine.
    static void provide(QQmlEngine &engine, AccountScreenContext &context);
    // None when nothing was provided.
    static AccountScreenContext *of(const QQmlEngine *engine);

    Services services;
};

}  // namespace tamsel
