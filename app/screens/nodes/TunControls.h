#pragma once

#include "util/Lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace tamsel {

class ProxyService;

// The routing card's TUN switch and interface name: both follow the
// connection service. Switching on with no interface name first offers a
// detected dial-up adapter; the view answers the offer with answerPppoe.
class TunControls : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the node page's state holds it")
    Q_PROPERTY(bool tunEnabled READ tunEnabled NOTIFY changed)
    Q_PROPERTY(QString tunInterfaceName READ tunInterfaceName NOTIFY changed)
    // The interface button shows a set name in colour, the automatic one grey.
    Q_PROPERTY(bool interfaceIconActive READ interfaceIconActive NOTIFY changed)
    // A toggle runs: the knob spins and taps are ignored.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The adapter the open PPPoE offer names; empty while none is open.
    Q_PROPERTY(QString offeredInterface READ offeredInterface NOTIFY offerChanged)

public:
    struct Dependencies {
        ProxyService &proxy;
        // NetworkInterfaceUtils.detectPppoe; empty: no detection.
        std::function<QCoro::Task<QStringList>()> detectPppoe;
        // What the toggle or the save let escape; empty: only logged.
        std::function<void(const QString &error)> reportError;
    };

    TunControls(Dependencies deps, QObject *parent = nullptr);
    ~TunControls() override;

    bool tunEnabled() const;
    QString tunInterfaceName() const;
    bool interfaceIconActive() const { return !tunInterfaceName().isEmpty(); }
    bool busy() const { return m_busy; }
    QString offeredInterface() const { return m_offered; }

    // The switch was tapped; ignored while a toggle runs.
    Q_INVOKABLE void toggle();
    // The interface name dialog's save: not awaited, the dialog closes at once.
    Q_INVOKABLE void saveInterfaceName(const QString &text);
    // The PPPoE dialog closed: true for the accept button, false for anything else.
    Q_INVOKABLE void answerPppoe(bool accepted);

    // Answers the new switch value; fails with what setTunMode failed with.
    QCoro::Task<bool> onToggle();
    QCoro::Task<> offerPppoeInterface();
    // The toggle as the switch runs it: failures are logged and reported, never thrown.
    QCoro::Task<> toggled();
    QCoro::Task<> interfaceSaved(QString text);

signals:
    void changed();
    void busyChanged();
    void offerChanged();
    // An adapter is offered: the view shows the dialog.
    void pppoeOffered(const QString &name);

private:
    // The open offer's answer and the task waiting for it.
    struct Answer {
        std::optional<bool> accepted;
        std::coroutine_handle<> waiter;
    };
    struct AnswerAwaiter {
        std::shared_ptr<Answer> answer;
        bool await_ready() const noexcept { return answer->accepted.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) { answer->waiter = waiter; }
        bool await_resume() const { return *answer->accepted; }
    };
    void answer(bool accepted);

    Dependencies m_deps;
    bool m_busy = false;
    QString m_offered;
    std::shared_ptr<Answer> m_answer;
    QMetaObject::Connection m_proxyWatch;
    Lifetime m_life;
};

}  // namespace tamsel
