#pragma once

#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "desktop/WindowActions.h"
#include "desktop/WindowService.h"
#include "l10n/LanguageListModel.h"
#include "l10n/LocaleProvider.h"
#include "l10n/LookupS.h"
#include "platform/RecordingWindowManager.h"
#include "shell/QmlModule.h"
#include "shell/ShellFixture.h"
#include "storage/StorageFixture.h"
#include "support/QmlTestUtil.h"
#include "support/TestUtil.h"
#include "theme/Theme.h"
#include "theme/ThemeProvider.h"
#include "theme/VorlaTheme.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

// The system's setting, as a test sets it.
class FakeColorScheme : public tamsel::SystemColorScheme {
public:
    bool isDark() const override { return m_dark; }
    void setDark(bool dark)
    {
        m_dark = dark;
        emit darkChanged();
    }

private:
    bool m_dark = false;
};

// The real root view with the real providers over a temporary store and the
// shell's fakes for the rest (signed out, no network), shown offscreen.
struct ViewFixture {
    StorageFixture store;
    ShellFixture shell;
    tamsel::AppConfigService config;
    tamsel::LocaleProvider locale{*store.storage, [this] { return config.configOrDefault()->i18n(); },
                                  [] {
                                      return tamsel::AppLocale{QStringLiteral("zh"), QStringLiteral("CN")};
                                  }};
    tamsel::VorlaTheme current;
    tamsel::ThemeProvider provider{*store.storage, current};
    FakeColorScheme scheme;
    tamsel::Theme theme{current, scheme, &provider};
    // The caption buttons and drag areas act on this one: the window stays shown.
    tamsel::RecordingWindowManager windowManager;
    tamsel::WindowService windowService{windowManager};
    tamsel::WindowActions windowActions{windowManager, windowService};
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<testutil::QmlWarningCollector> warnings;
    testutil::LoadedQml loaded;
    QQuickWindow *window = nullptr;
    // More for the engine before the root view loads (a screen's services).
    std::function<void(QQmlEngine &)> provideMore;

    // `configJson` is the whole configuration ("{}" for the built-in sections).
    explicit ViewFixture(std::string_view configJson = "{}")
    {
        setConfig(configJson);
        testutil::runSync(provider.init());
        provider.onThemeConfig(config.configOrDefault()->theme());
        locale.attachTexts(&shell.texts);
        testutil::runSync(locale.init());
    }

    ~ViewFixture()
    {
        testutil::runSync(provider.waitForStore());
        loaded.root.reset();
        engine.reset();
    }

    void setConfig(std::string_view json)
    {
        const tamsel::Json root = tamsel::parseJson(json);
        config.setLoaded(tamsel::AppConfig::fromJson(root), root);
    }

    // Loads Main.qml and shows it; false (with a test failure) when it did not load.
    bool load()
    {
        engine = testutil::makeAppEngine();
        shell.provide(*engine);
        tamsel::WindowActions::provide(*engine, windowActions);
        tamsel::Theme::provide(*engine, theme);
        tamsel::LanguageListModel::provide(*engine, locale);
        if (provideMore)
            provideMore(*engine);
        warnings = std::make_unique<testutil::QmlWarningCollector>(*engine);
        loaded = testutil::loadQml(*engine, tamsel::mainQmlUrl());
        window = qobject_cast<QQuickWindow *>(loaded.root.get());
        EXPECT_TRUE(loaded.errors.isEmpty()) << loaded.errors.join('\n').toStdString();
        if (!window)
            return false;
        window->show();
        settle();
        return true;
    }

    QStringList messages() const { return warnings ? warnings->messages() : QStringList(); }

    // Lets animations, image loads and deferred deletions run out.
    void settle(std::chrono::milliseconds duration = std::chrono::milliseconds(450))
    {
        testutil::processEvents(duration);
        // A StackView in transition takes no input; a loaded machine may need longer.
        for (int i = 0; i < 100 && stackBusy(); ++i)
            testutil::processEvents(std::chrono::milliseconds(50));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool stackBusy() const
    {
        if (!window)
            return false;
        QQuickItem *stack = find(QStringLiteral("stack"));
        return stack && stack->property("busy").toBool();
    }

    // Every item under the window, popups included, in item-tree order.
    void walk(QQuickItem *item, const std::function<void(QQuickItem *)> &visit) const
    {
        visit(item);
        for (QQuickItem *child : item->childItems())
            walk(child, visit);
    }
    // The window's own root: the content and the overlay with its popups.
    QQuickItem *rootItem() const { return window->contentItem(); }

    QQuickItem *find(const QString &name, bool visibleOnly = true) const
    {
        QQuickItem *found = nullptr;
        walk(rootItem(), [&](QQuickItem *item) {
            if (!found && item->objectName() == name && (!visibleOnly || item->isVisible()))
                found = item;
        });
        return found;
    }

    QQuickItem *currentPage() const
    {
        auto *stack = find(QStringLiteral("stack"));
        return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
    }

    void click(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }

    // Key events, one character at a time, into the focused item.
    void type(const QString &text)
    {
        for (QChar c : text)
            QTest::keyClick(window, char(c.toLatin1()));
        settle();
    }

    // Empties the focused field as a user would.
    void clearField()
    {
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
    }

    // The sheet over the current page, as the more-options page opens it.
    QObject *openThemeSheet()
    {
        QQmlComponent component(engine.get(), tamsel::appQmlUrl(QStringLiteral("ThemeSettingsSheet.qml")));
        QObject *sheet = component.createWithInitialProperties(
            {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(currentPage())}});
        EXPECT_NE(sheet, nullptr) << component.errorString().toStdString();
        if (!sheet)
            return nullptr;
        sheet->setParent(currentPage());
        QMetaObject::invokeMethod(sheet, "open");
        settle();
        return sheet;
    }
};
