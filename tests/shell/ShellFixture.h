/*
 * Runs the shell's logic without real services or real time: the fakes count their calls and
 * answer as the test has set them, and the fixture wires them to real Navigator, Toasts,
 * ShellContext and AppRootState objects. A test sets the plain fields, starts a checker or view on
 * `context` or `root`, and then drives it by advancing `clock`, completing a Completion or
 * reporting a frame. For QML, provide() has to run on the engine before the view is loaded. The
 * counters only grow, so a test that needs zero takes a new fixture.
 */
#pragma once

#include "l10n/Texts.h"
#include "shell/AppRootState.h"
#include "shell/FrameNotifier.h"
#include "shell/GuardedZone.h"
#include "shell/Navigator.h"
#include "shell/QmlUiHost.h"
#include "shell/ShellContext.h"
#include "shell/StartupServices.h"
#include "shell/Toasts.h"
#include "util/Async.h"
#include "util/Clock.h"
#include "util/Completion.h"

#include <QQmlEngine>
#include <QStringList>

#include <stdexcept>

// Fakes for what the shell's views need, on a clock that only moves when told.

struct FakeUpdateCheck : tamsel::UpdateCheck {
    int begins = 0;
    int completes = 0;
    std::optional<tamsel::UpdateOffer> offer;
    bool fail = false;
    // While set, the check waits for `release`.
    bool hold = false;
    tamsel::Completion<bool> release;

    void beginUpdateCheck() override { ++begins; }
    // With `hold` set the task suspends first, and `fail` and `offer` are read after the release,
    // so a test can still change them in between. A failure is thrown inside the coroutine and
    // reaches whoever awaits the task.
    QCoro::Task<std::optional<tamsel::UpdateOffer>> checkForUpdate() override
    {
        if (hold) {
            auto released = release.wait();
            co_await released;
        }
        if (fail)
            throw std::runtime_error("update section unreadable");
        co_return tamsel::copyOf(offer);
    }
    void completeUpdateCheck() override { ++completes; }
};

struct FakeDesktop : tamsel::DesktopStartup {
    int dialogs = 0;
    // The dialog stays open until this completes.
    tamsel::Completion<bool> dialogClosed;

    QCoro::Task<bool> showUpdateDialog(tamsel::UpdateOffer offer) override
    {
        (void)offer;
        ++dialogs;
        auto closed = dialogClosed.wait();
        const std::optional<bool> answer = co_await closed;
        // The wait yields an optional, and an empty one counts as false.
        co_return answer.value_or(false);
    }
};

struct FakeClockCheck : tamsel::ClockCheck {
    int checks = 0;
    QCoro::Task<> checkAndWarn() override
    {
        ++checks;
        co_return;
    }
};

struct FakeConfig : tamsel::ConfigStartup {
    // Independent of `keys`: a test has to keep the two in step itself.
    int failed = 0;
    QStringList keys;
    int failedSectionCount() const override { return failed; }
    QStringList failedSectionKeys() const override { return keys; }
};

struct FakeNoticeActions : tamsel::ConfigNoticeActions {
    int contacts = 0;
    int updates = 0;
    void contactSupport() override { ++contacts; }
    void updateNow() override { ++updates; }
};

struct ShellFixture {
    tamsel::ManualClock clock;
    bool loggedIn = false;
    bool loginFails = false;
    int loginTests = 0;
    FakeUpdateCheck update;
    FakeDesktop desktop;
    FakeClockCheck clockCheck;
    FakeConfig config;
    FakeNoticeActions notice;
    tamsel::CoreStartup core;
    tamsel::FrameNotifier frames;
    tamsel::GuardedZone zone;
    QStringList zoneErrors;
    tamsel::Texts texts{QStringLiteral("zh"), QStringLiteral("CN")};
    tamsel::Navigator navigator{nullptr};
    tamsel::Toasts toasts{nullptr};
    tamsel::QmlUiHost ui{&toasts};
    // Members are built in the order of declaration, so what `context` and `root` take stands
    // above them and is destroyed after them.
    tamsel::ShellContext context{clock, [this] { return loginTest(); }, update, desktop, clockCheck, frames, zone};
    tamsel::AppRootState root{{navigator, config, notice, core, frames, zone, texts}};

    ShellFixture()
    {
        zone.setHandler([this](const QString &error, const QString &) { zoneErrors << error; });
    }

    QCoro::Task<bool> loginTest()
    {
        // Counted before the throw, so a failing sign-in test counts as well.
        ++loginTests;
        if (loginFails)
            throw std::runtime_error("store unreadable");
        co_return loggedIn;
    }

    void provide(QQmlEngine &engine)
    {
        tamsel::Texts::provide(engine, texts);
        tamsel::Navigator::provide(engine, navigator);
        tamsel::Toasts::provide(engine, toasts);
        tamsel::QmlUiHost::provide(engine, ui);
        tamsel::AppRootState::provide(engine, root);
        tamsel::ShellContext::provide(engine, context);
    }
};
