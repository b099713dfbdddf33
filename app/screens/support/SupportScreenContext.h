#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QQmlEngine;

namespace tamsel {

class AppConfigService;
class AppFolders;
class Navigator;
class S;
class UiHost;
class UrlLauncher;
class WebPageState;

// What the customer-service pages and the contact links work through; the
// composition root hands one to the engine. Everything outlives it.
class SupportScreenContext : public QObject {
    Q_OBJECT
public:
    struct Services {
        const AppConfigService &config;
        Navigator &navigator;
        UrlLauncher &launcher;
        UiHost &ui;
        const AppFolders &folders;
        std::function<const S &()> texts;
        std::function<bool()> isDark;
    };

    explicit SupportScreenContext(Services services, QObject *parent = nullptr)
        : QObject(parent), services(std::move(services))
    {}

    // `context` must outlive the engine.
    static void provide(QQmlEngine &engine, SupportScreenContext &context);
    // None when nothing was provided.
    static SupportScreenContext *of(const QQmlEngine *engine);

    Services services;
    // The web page shown last, while it is open (for the snapshot tool).
    QPointer<WebPageState> currentPage;
};

}  // namespace tamsel
