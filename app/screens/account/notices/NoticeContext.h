#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class QQmlEngine;

namespace tamsel {

class NoticeApi;
class NoticeStorage;
class UrlLauncher;

// What the notice bell, its panel and the notice dialog work through; the
// composition root hands one to the engine. Everything outlives it.
class NoticeContext : public QObject {
    Q_OBJECT
public:
    struct Services {
        NoticeApi &api;
        NoticeStorage &storage;
        UrlLauncher &launcher;
        // The "notices" section's popupOnce switch, read afresh.
        std::function<bool()> popupOnce;
        // VersionService.waitForUpdateCheck: at most 5 s.
        std::function<QCoro::Task<>()> waitForUpdateCheck;
        // The image cache's provider address of a picture; without one (tests) pictures are only links.
        std::function<QString(const QString &url)> imageAddress = {};
        // showImageViewer.
        std::function<void(const QString &url)> showImageViewer = {};
    };

    explicit NoticeContext(Services services, QObject *parent = nullptr)
        : QObject(parent), services(std::move(services))
    {}

    // `context` must outlive the engine.
    static void provide(QQmlEngine &engine, NoticeContext &context);
    // Taken back: bells made from now on stay idle until one is provided again.
    static void withdraw(QQmlEngine &engine);
    // None when nothing was provided.
    static NoticeContext *of(const QQmlEngine *engine);

    Services services;
};

}  // namespace tamsel
