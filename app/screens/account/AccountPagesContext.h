#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QQmlEngine;

namespace tamsel {

class AppConfigService;
class Clipboard;
class InviteApi;
class Navigator;
class S;
class ShareSheet;
class SSPanelMetronUserApi;
class StatApi;
class UiHost;
class UserProvider;

// What the invite, traffic-log and gift-card pages work through; the
// composition root hands one to the engine. Everything outlives the engine.
class AccountPagesContext : public QObject {
    Q_OBJECT
public:
    struct Services {
        const AppConfigService &config;
        UserProvider &user;
        InviteApi &invite;
        StatApi &stat;
        SSPanelMetronUserApi &metronUser;
        UiHost &ui;
        Navigator &navigator;
        Clipboard &clipboard;
        ShareSheet &share;
        // The texts of the current locale.
        std::function<const S &()> texts;
    };

    explicit AccountPagesContext(Services services, QObject *parent = nullptr)
        : QObject(parent), services(std::move(services))
    {}

    // `context` must outlive the engine.
    static void provide(QQmlEngine &engine, AccountPagesContext &context);
    // None when nothing was provided.
    static AccountPagesContext *of(const QQmlEngine *engine);
    // A refusal shows the panel's own message when it has one.
    static QString failureText(const std::optional<QString> &message, const QString &fallback)
    {
        return message && !message->isEmpty() ? *message : fallback;
    }

    Services services;
};

}  // namespace tamsel
