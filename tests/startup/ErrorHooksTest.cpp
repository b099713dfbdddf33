/*
 * Drives the error hooks over a real crash reporter in a temporary folder and judges them by what
 * comes out: the text of the crash files, the captured log lines and the number of flushes. Most
 * cases call a hook directly or provoke a QML warning in this process. The fatal cases run in a
 * child process, and the parent reads the file that the child left behind. GuardedApplication and
 * GuardedZone are tested alone, with plain handlers in place of the hooks.
 */
#include "startup/ErrorHooks.h"
#include "logging/CrashReporter.h"
#include "shell/GuardedZone.h"
#include "startup/GuardedApplication.h"
#include "support/QmlTestUtil.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QDir>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tamsel;
using namespace testutil;

namespace {

// A crash reporter over a temporary folder whose clock moves on by one
// microsecond per report, so that no two reports share a file name.
struct Reports {
    // The order of the members matters: folders takes its path from dir, reporter is built on
    // folders, and hooks on reporter. On destruction the folder goes last, after everything that
    // writes into it.
    QTemporaryDir dir;
    FixedAppFolders folders{dir.path()};
    qint64 micros = 1'700'000'000'000'000;
    CrashReporter reporter{folders, [] { return PackageVersion{"1.0.0", "0"}; }, [this] { return micros++; }};
    int flushes = 0;
    ErrorHooks hooks{reporter, [this] { ++flushes; }};

    Reports() { reporter.init(); }

    // Returns the text of each crash file, sorted by file name. EachHookReportsUnderItsOwnSource
    // relies on this being the order of the reports, which the rising clock provides.
    QStringList files() const
    {
        QStringList texts;
        const QDir crashes(dir.path() + "/support/crashes");
        for (const auto &name : crashes.entryList({"crash_*.log"}, QDir::Files, QDir::Name))
            texts << QString::fromUtf8(readFile(crashes.filePath(name)));
        return texts;
    }
};

void throwUncaught()
{
    throw std::runtime_error("nobody caught this");
}

// Through a pointer the compiler cannot see through: an exception leaving a
// noexcept function ends in std::terminate.
void callWithoutCatching(void (*fn)()) noexcept
{
    void (*volatile hidden)() = fn;
    hidden();
}

}  // namespace

TEST(ErrorHooks, TheTwoKeyboardAssertionsAreDroppedAndOtherFrameworkErrorsReportedOnce)
{
    struct Case {
        const char *error;
        bool reported;
    };
    const Case cases[] = {
        {"A KeyDownEvent is dispatched, but the state shows that the physical key is already pressed.", false},
        {"Failed assertion: line 522 pos 16: '_pressedKeys.containsKey(event.physicalKey)': is not true.", false},
        {"TypeError: Cannot read property 'length' of null", true},
        {"RenderFlex overflowed by 12 pixels", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        // A fresh set for each case, so that the counts of files and flushes below belong to this
        // error alone.
        Reports r;
        LogCapture log;
        r.hooks.onFrameworkError({c.error, "at Page.qml:12", "rendering library", QStringLiteral("during layout")});
        const QStringList files = r.files();
        // A dropped error must leave no trace at all: no file, no log line and no flush.
        if (!c.reported) {
            EXPECT_TRUE(files.isEmpty());
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
            EXPECT_EQ(r.flushes, 0);
            continue;
        }
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files[0].contains("Source:   FrameworkError\n"));
        EXPECT_TRUE(files[0].contains("  library = rendering library\n"));
        EXPECT_TRUE(files[0].contains("  context = during layout\n"));
        EXPECT_TRUE(files[0].contains(QString::fromUtf8(c.error)));
        EXPECT_TRUE(log.contains(QStringLiteral("[Main] 框架错误: ") + c.error));
        EXPECT_TRUE(log.contains("[Main] 堆栈: at Page.qml:12"));
        EXPECT_EQ(r.flushes, 1);
    }
}

TEST(ErrorHooks, AFrameworkErrorWithoutContextReportsItAsNull)
{
    Reports r;
    r.hooks.onFrameworkError({"boom", "", "widgets library", std::nullopt});
    ASSERT_EQ(r.files().size(), 1);
    EXPECT_TRUE(r.files()[0].contains("  context = null\n"));
}

TEST(ErrorHooks, EngineWarningsBecomeFrameworkErrors)
{
    Reports r;
    auto engine = makeAppEngine();
    engine->setOutputWarningsToStandardError(false);
    // Watching has to begin before the text is loaded, because the warning is raised during the
    // load.
    r.hooks.watchEngine(*engine);
    // The unknown name stands on the second line of the text, hence the ":2" after the file name
    // expected in the report.
    auto loaded = loadQmlText(*engine, "import QtQuick\nItem { width: nosuch.length }");
    ASSERT_TRUE(waitUntil([&] { return !r.files().isEmpty(); }));
    const QString report = r.files()[0];
    EXPECT_TRUE(report.contains("ReferenceError")) << report.toStdString();
    EXPECT_TRUE(report.contains("  library = Qt QML\n"));
    EXPECT_TRUE(report.contains("qrc:/test/Snippet.qml:2"));
}

TEST(ErrorHooks, EachHookReportsUnderItsOwnSource)
{
    Reports r;
    EXPECT_TRUE(r.hooks.onPlatformError("slot threw", "frame 0"));
    r.hooks.onZoneError("task threw", "frame 1");
    const QStringList files = r.files();
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].contains("Source:   EventDispatch\n") && files[0].contains("slot threw"));
    EXPECT_TRUE(files[1].contains("Source:   GuardedZone\n") && files[1].contains("task threw"));
    EXPECT_EQ(r.flushes, 2);
}

TEST(GuardedApplication, AnExceptionOutOfAnEventGoesToTheHandlerWhichDecidesTheAnswer)
{
    QStringList seen;
    const GuardedApplication::ErrorHandler handler = [&](const QString &error, const QString &) {
        seen << error;
        return true;
    };
    // The closure never returns a value here, so the true comes from the handler.
    EXPECT_TRUE(GuardedApplication::deliverGuarded([]() -> bool { throw std::runtime_error("slot failed"); }, handler));
    EXPECT_EQ(seen, QStringList({"slot failed"}));

    // Without an exception the closure's own false is passed on and the handler is not called:
    // seen keeps its one entry.
    EXPECT_FALSE(GuardedApplication::deliverGuarded([] { return false; }, handler));
    EXPECT_EQ(seen.size(), 1);

    // With an empty handler there is nobody to decide, so the exception leaves deliverGuarded
    // unchanged.
    EXPECT_THROW(GuardedApplication::deliverGuarded([]() -> bool { throw std::runtime_error("x"); }, {}),
                 std::runtime_error);
}

TEST(GuardedZone, WhatADetachedTaskLetsEscapeGoesToTheHandler)
{
    ManualClock clock;
    GuardedZone zone;
    QStringList errors;
    zone.setHandler([&](const QString &error, const QString &) { errors << error; });
    // The clock is passed as a parameter and not captured. The closure is a temporary that is gone
    // after this statement, while the coroutine still sleeps; its captures would dangle, but the
    // parameter lives in the coroutine frame.
    zone.run([](Clock &c) -> QCoro::Task<> {
        co_await c.sleep(10ms);
        throw std::runtime_error("late failure");
    }(clock));
    EXPECT_TRUE(errors.isEmpty());
    // Advancing by the full 10 ms resumes the task within this call, so the error can be checked
    // at once without running an event loop.
    clock.advance(10ms);
    EXPECT_EQ(errors, QStringList({"late failure"}));
}

TEST(ErrorHooksDeathTest, FatalMessagesAndEscapedExceptionsAreReportedBeforeTheProcessEnds)
{
    struct Case {
        const char *name;
        const char *source;
        const char *error;
        void (*die)();
    };
    const Case cases[] = {
        {"fatal message", "FatalMessage", "table of ports broken", [] { qFatal("table of ports broken"); }},
        {"escaped exception", "UncaughtException", "nobody caught this", [] { callWithoutCatching(throwUncaught); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Reports r;
        // The statement runs in a child process, so the process-wide hooks never reach the test
        // program itself. Changes to r in the child are invisible here too, which is why only the
        // file on disk is checked and not the flush counter. The empty pattern accepts whatever
        // the child prints.
        EXPECT_DEATH(
            {
                r.hooks.installProcessHooks();
                c.die();
            },
            "");
        const QStringList files = r.files();
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files[0].contains(QStringLiteral("Source:   ") + c.source + "\n"));
        EXPECT_TRUE(files[0].contains(c.error));
    }
}
