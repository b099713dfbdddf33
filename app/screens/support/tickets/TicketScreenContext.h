#pragma once

#include "net/v2board/BaseApi.h"
#include "util/Lifetime.h"

#include <QObject>

#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QQmlEngine;

namespace tamsel {

class AppConfigService;
class Clock;
class Navigator;
class S;
class TicketApi;
class UiHost;
class UserProvider;

// What the ticket list, the ticket conversation and the new-ticket form work
// through; the composition root hands one to the engine and the pages' states
// take it from there when QML creates them. Everything outlives the engine.
class TicketScreenContext : public QObject {
    Q_OBJECT
public:
    struct Services {
        Clock &clock;
        const AppConfigService &config;
        // The v2board family's client.
        TicketApi &tickets;
        // For each page's own SSPanel-Metron client.
        PanelServices panel;
        UserProvider &user;
        Navigator &navigator;
        UiHost &ui;
        // The texts of the current locale.
        std::function<const S &()> texts;
    };

    explicit TicketScreenContext(Services services, QObject *parent = nullptr)
        : QObject(parent), services(std::move(services))
    {}

    // `context` must outlive the engine.
    static void provide(QQmlEngine &engine, TicketScreenContext &context);
    // None when nothing was provided.
    static TicketScreenContext *of(const QQmlEngine *engine);

    // A failed action shows the panel's own message when it has one.
    static QString failureText(const std::optional<QString> &message, const QString &fallback)
    {
        return message && !message->isEmpty() ? *message : fallback;
    }
    // An exception ended a page's action: it is logged, and the action's failure
    // text shows while the page is there. False when the page has gone.
    bool reportFailure(const QString &logPrefix, const std::exception &error, const Lifetime::Watch &page,
                       QString (S::*text)() const) const;

    Services services;
};

}  // namespace tamsel
