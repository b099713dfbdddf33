/*
 * Loads the main window's QML in the test process and checks how it starts, then checks the
 * warning collector that the first test leans on. Both tests make an engine, attach a collector to
 * it, load some QML and read the messages afterwards. The order matters, since a collector
 * attached after loading would miss what loading reports.
 */
#include "shell/QmlModule.h"
#include "shell/ShellFixture.h"
#include "support/QmlTestUtil.h"
#include "support/TestUtil.h"

#include <QQuickWindow>
#include <QScreen>

#include <gtest/gtest.h>

using namespace testutil;

TEST(MainWindow, LoadsFramelessAtFixedSizeWithoutWarnings)
{
    ShellFixture shell;
    auto engine = makeAppEngine();
    shell.provide(*engine);
    QmlWarningCollector warnings(*engine);
    auto loaded = loadQml(*engine, tamsel::mainQmlUrl());
    ASSERT_TRUE(loaded.errors.isEmpty()) << loaded.errors.join('\n').toStdString();
    auto *window = qobject_cast<QQuickWindow *>(loaded.root.get());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->size(), QSize(400, 700));
    // Equal minimum and maximum sizes are what stops the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // Created where it will stay: centred on the available area.
    const QRect area = window->screen()->availableVirtualGeometry();
    // With an available area of 1920 by 1040 at the origin this gives (760, 170).
    EXPECT_EQ(window->position(), QPoint(area.x() + (area.width() - 400) / 2, area.y() + (area.height() - 700) / 2));
    EXPECT_EQ(window->title(), "Tamsel");
    // Shown by start-up once it is done, not by loading.
    EXPECT_FALSE(window->isVisible());
    // Warnings can still arrive after loading returns, so the event loop runs briefly before the
    // messages are read.
    processEvents(50ms);
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
}

// The collector is what makes every view test fail on a QML warning: it must see them.
TEST(QmlWarningCollector, SeesRuntimeWarningsAndComponentErrors)
{
    struct Case {
        const char *name;
        const char *source;
        const char *expected;
    };
    const Case cases[] = {
        {"reference error", "import QtQuick\nItem { width: nosuch.length }", "ReferenceError"},
        {"type error", "import QtQuick\nItem { property var o: null; width: o.length }", "TypeError"},
        {"missing module", "import NoSuchModule\nItem {}", "module \"NoSuchModule\" is not installed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = makeAppEngine();
        QmlWarningCollector warnings(*engine);
        auto loaded = loadQmlText(*engine, c.source);
        // A missing module fails the load while a bad reference warns at run time, so both lists
        // are searched.
        const QString all = (warnings.messages() + loaded.errors).join('\n');
        EXPECT_TRUE(all.contains(QString::fromUtf8(c.expected))) << all.toStdString();
    }
}
