#pragma once

#include "net/v2board/ApiResult.h"
#include "net/v2board/Plan.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>

class QQmlEngine;

namespace tamsel {

class AppConfigService;
class AppCustomerService;
class AppFolders;
class ChatPageState;
class Clock;
class Navigator;
class S;
class UiHost;
class UrlLauncher;

// What the chat page works through; the composition root hands one to the
// engine. Everything outlives it.
class ChatScreenContext : public QObject {
    Q_OBJECT
public:
    struct Services {
        Clock &clock;
        AppCustomerService &customerService;
        const AppConfigService &config;
        const AppFolders &folders;
        Navigator &navigator;
        UiHost &ui;
        UrlLauncher &launcher;
        std::function<const S &()> texts;
        std::function<QString()> userAgent;
        std::function<QCoro::Task<ApiResult<QList<Plan>>>()> fetchPlans;
    };

    explicit ChatScreenContext(Services services, QObject *parent = nullptr)
        : QObject(parent), services(std::move(services))
    {}

    // `context` must outlive the engine.
    static void provide(QQmlEngine &engine, ChatScreenContext &context);
    // None when nothing was provided.
    static ChatScreenContext *of(const QQmlEngine *engine);

    Services services;
    // The chat page while it is shown (for the snapshot tool).
    QPointer<ChatPageState> currentPage;
};

}  // namespace tamsel
