#pragma once

#include "shell/ShellContext.h"

#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <QCoro/QCoroTask>

#include <memory>

namespace tamsel {

class OneShotGate;

// The state of the start route: decides whether the user sees the main or
// the login screen, showing progress for at least 300 ms meanwhile, and starts
// the update offer and the clock check. One instance lives with each start
// route page; a page that is gone is not touched again.
class AuthChecker : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    // The route whose screen takes the progress view's place; empty while checking.
    Q_PROPERTY(QString screenRoute READ screenRoute NOTIFY statusChanged)
public:
    enum Status { Checking, SignedIn, SignedOut };
    Q_ENUM(Status)

    static constexpr Millis kMinimumProgress{300};

    explicit AuthChecker(QObject *parent = nullptr);
    ~AuthChecker() override;

    void classBegin() override {}
    // Created by QML: starts with the engine's shell context.
    void componentComplete() override;

    // Starts the three checks; a second call does nothing.
    void start(ShellContext &context);

    Status status() const { return m_status; }
    QString screenRoute() const;
    bool updateDialogShown() const { return m_updateDialogShown; }

signals:
    void statusChanged();

private:
    // Empty once this object is being destroyed: its coroutines check it after every wait.
    using Self = std::shared_ptr<AuthChecker *>;

    static QCoro::Task<bool> checkLogin(Self self, QPointer<ShellContext> context, OneShotGate *minimum);
    static QCoro::Task<> resolve(Self self, QPointer<ShellContext> context, OneShotGate *minimum);
    static QCoro::Task<> checkForUpdate(Self self, QPointer<ShellContext> context);
    static QCoro::Task<> showUpdate(Self self, QPointer<ShellContext> context, UpdateOffer offer);
    void scheduleTimeCheck(ShellContext &context);
    static QString routeFor(Status status);
    void prepareScreen(Status status);

    Self m_self;
    // Never opened: its time-out is the minimum, and going away ends the wait.
    std::unique_ptr<OneShotGate> m_minimum;
    // The screen's component, compiling while the progress view stays.
    std::unique_ptr<QQmlComponent> m_screen;
    Status m_status = Checking;
    bool m_started = false;
    bool m_updateDialogShown = false;
};

}  // namespace tamsel
