#pragma once

#include "shell/FrameNotifier.h"
#include "shell/GuardedZone.h"
#include "shell/StartupServices.h"
#include "util/Clock.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>

class QQmlEngine;

namespace tamsel {

// What the views that QML creates itself (the start route) need of the
// application; the composition root hands one to the engine.
class ShellContext : public QObject {
    Q_OBJECT
public:
    using LoginTest = std::function<QCoro::Task<bool>()>;

    ShellContext(Clock &clock, LoginTest isLoggedIn, UpdateCheck &update, DesktopStartup &desktop,
                 ClockCheck &clockCheck, FrameNotifier &frames, GuardedZone &zone, QObject *parent = nullptr)
        : QObject(parent), clock(clock), isLoggedIn(std::move(isLoggedIn)), update(update), desktop(desktop),
          clockCheck(clockCheck), frames(frames), zone(zone)
    {}

    // `context` must outlive the engine.
    static void provide(QQmlEngine &engine, ShellContext &context);
    // None when nothing was provided.
    static ShellContext *of(const QQmlEngine *engine);

    Clock &clock;
    LoginTest isLoggedIn;
    UpdateCheck &update;
    DesktopStartup &desktop;
    ClockCheck &clockCheck;
    FrameNotifier &frames;
    GuardedZone &zone;
};

}  // namespace tamsel
