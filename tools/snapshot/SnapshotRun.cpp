#include "SnapshotRun.h"

#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "l10n/LanguageListModel.h"
#include "l10n/LocaleProvider.h"
#include "l10n/Texts.h"
#include "platform/AppFolders.h"
#include "platform/PlatformCredentialStore.h"
#include "shell/AppRootState.h"
#include "shell/FrameNotifier.h"
#include "shell/Navigator.h"
#include "shell/ShellContext.h"
#include "startup/AppEntry.h"
#include "startup/GuardedZone.h"
#include "startup/StartupServices.h"
#include "storage/SecureStorage.h"
#include "theme/ColorPickerState.h"
#include "theme/Theme.h"
#include "theme/ThemeProvider.h"
#include "theme/VorlaTheme.h"
#include "util/Clock.h"
#include "util/Json.h"

#include "cli/CliAsync.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

namespace tamsel::snapshot {
namespace {

// The stand-in for the system's light or dark setting.
class FixedColorScheme : public SystemColorScheme {
public:
    explicit FixedColorScheme(bool dark) : m_dark(dark) {}
    bool isDark() const override { return m_dark; }

private:
    bool m_dark;
};

QString argbText(const QColor &colour)
{
    return QLatin1Char('#') + QStringLiteral("%1").arg(colour.rgba(), 8, 16, QLatin1Char('0')).toUpper();
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

void runFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Animations and image loads end well within the toast's 3 s.
constexpr int kStepSettleMs = 700;

void walk(QQuickItem *item, const std::function<void(QQuickItem *)> &visit)
{
    visit(item);
    for (QQuickItem *child : item->childItems())
        walk(child, visit);
}

QQuickItem *findVisible(QQuickWindow &window, const QString &name)
{
    QQuickItem *found = nullptr;
    walk(window.contentItem(), [&](QQuickItem *item) {
        if (!found && item->objectName() == name && item->isVisible())
            found = item;
    });
    return found;
}

// Lets the step's animations run out: the StackView's transition too, which
// on a loaded machine may take longer than the usual pause.
void settle(QQuickWindow &window, int ms)
{
    runFor(ms);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 2000) {
        QQuickItem *stack = findVisible(window, QStringLiteral("stack"));
        if (!stack || !stack->property("busy").toBool())
            break;
        runFor(50);
    }
}

bool isTextItem(const QQuickItem *item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

void click(QQuickWindow &window, QQuickItem &item)
{
    const QPointF local(item.width() / 2, item.height() / 2);
    const QPointF scene = item.mapToScene(local);
    const QPointF global = window.mapToGlobal(scene.toPoint());
    QMouseEvent press(QEvent::MouseButtonPress, scene, scene, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, scene, scene, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
}

void key(QQuickWindow &window, int code, Qt::KeyboardModifiers modifiers, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QCoreApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
    QCoreApplication::sendEvent(&window, &release);
}

// Runs a task without a value to its end.
void runToEnd(QCoro::Task<> task)
{
    cli::runToEnd([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

int keyCodeOf(QChar c)
{
    const QChar upper = c.toUpper();
    if ((upper >= u'A' && upper <= u'Z') || (upper >= u'0' && upper <= u'9'))
        return upper.unicode();
    return Qt::Key_unknown;
}

void collectMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        SnapshotRun::warnings() << message;
}

int usageError(const QString &message)
{
    std::fprintf(stderr, "ui_snapshot: %s\n", qPrintable(message));
    return 2;
}

// Loading or using the page went wrong: listed with the warnings.
int fail(const QString &message)
{
    SnapshotRun::warnings() << message;
    for (const QString &w : SnapshotRun::warnings())
        std::fprintf(stderr, "%s\n", qPrintable(w));
    return 1;
}

}  // namespace

QStringList &SnapshotRun::warnings()
{
    static QStringList list;
    return list;
}

int SnapshotRun::run()
{
    const Options &o = m_options;
    qInstallMessageHandler(collectMessage);

    // The configuration's i18n and theme sections; the built-in ones without a file.
    QByteArray configText = "{}";
    if (!o.configFile.isEmpty()) {
        QFile file(o.configFile);
        if (!file.open(QIODevice::ReadOnly))
            return usageError(QStringLiteral("cannot read ") + o.configFile);
        configText = file.readAll();
    }
    Json configJson;
    try {
        configJson = parseJson(configText.toStdString());
    } catch (const std::exception &e) {
        return usageError(QStringLiteral("bad configuration: ") + QString::fromUtf8(e.what()));
    }

    QTemporaryDir home;
    FixedAppFolders folders(home.path());
    MemoryCredentialStore credentials;
    SecureStorage storage(folders, credentials);
    AppConfigService config;
    config.setLoaded(AppConfig::fromJson(configJson), configJson);

    Texts texts(QStringLiteral("zh"), QStringLiteral("CN"));
    LocaleProvider locale(storage, [&config] { return config.configOrDefault()->i18n(); });
    VorlaTheme current;
    ThemeProvider provider(storage, current);
    FixedColorScheme scheme(o.systemDark);
    Theme theme(current, scheme, &provider);

    runToEnd(storage.ensureLoaded());
    runToEnd(provider.init());
    provider.onThemeConfig(config.configOrDefault()->theme());
    locale.attachTexts(&texts);
    runToEnd(locale.init());

    for (const Action &a : o.actions) {
        switch (a.kind) {
        case Action::Mode:
            provider.setThemeMode(a.text == QLatin1String("dark")    ? ThemeProvider::Dark
                                  : a.text == QLatin1String("light") ? ThemeProvider::Light
                                                                     : ThemeProvider::System);
            break;
        case Action::Locale:
            runToEnd(locale.setLocale(a.text));
            break;
        case Action::Preset:
            if (!provider.selectPreset(a.text))
                return usageError(QStringLiteral("no preset ") + a.text);
            break;
        case Action::Seed:
            provider.selectCustomColor(a.colour);
            break;
        }
    }

    // Store writes end before the views load.
    runToEnd(provider.waitForStore());

    // The start route's services: signed out, no network, nothing to offer.
    SystemClock clock;
    UpdateCheck update;
    DesktopStartup desktop;
    ClockCheck clockCheck;
    FrameNotifier frames;
    GuardedZone zone;
    ConfigStartup configStartup;
    ConfigNoticeActions notice;
    CoreStartup core;
    Navigator navigator(nullptr);
    ShellContext context(
        clock, []() -> QCoro::Task<bool> { co_return false; }, update, desktop, clockCheck, frames, zone);
    AppRootState root({navigator, configStartup, notice, core, frames, zone, texts});

    auto engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(qmlImportPath());
    engine->setOutputWarningsToStandardError(false);
    QObject::connect(engine.get(), &QQmlEngine::warnings, [](const QList<QQmlError> &list) {
        for (const QQmlError &w : list)
            warnings() << w.toString();
    });
    Texts::provide(*engine, texts);
    Navigator::provide(*engine, navigator);
    AppRootState::provide(*engine, root);
    ShellContext::provide(*engine, context);
    Theme::provide(*engine, theme);
    LanguageListModel::provide(*engine, locale);

    QQmlComponent component(engine.get(), mainQmlUrl());
    std::unique_ptr<QObject> object(component.create());
    for (const QQmlError &e : component.errors())
        warnings() << e.toString();
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    if (!window)
        return fail(QStringLiteral("Main.qml gave no window"));
    if (o.size) {
        window->setMinimumSize(*o.size);
        window->setMaximumSize(*o.size);
        window->resize(*o.size);
    }
    // The pointer off the window: no row shows a hover.
    QCursor::setPos(0, 0);
    window->show();
    frames.attach(window);
    settle(*window, kStepSettleMs);
    // The start route shows progress until the sign-in test has answered.
    QElapsedTimer started;
    started.start();
    while (started.elapsed() < 3000) {
        QQuickItem *screen = findVisible(*window, QStringLiteral("screen"));
        if (screen && screen->property("item").value<QObject *>())
            break;
        runFor(50);
    }
    settle(*window, kStepSettleMs / 2);

    // The page, opened the way the app opens it.
    std::unique_ptr<QObject> sheet;
    if (o.page == QLatin1String("language")) {
        if (navigator.pushPage(QStringLiteral("LanguageScreen.qml")) < 0)
            return fail(QStringLiteral("the language page did not open"));
        settle(*window, kStepSettleMs);
    } else if (o.page == QLatin1String("theme-sheet") || o.page == QLatin1String("color-picker")) {
        QQuickItem *stack = findVisible(*window, QStringLiteral("stack"));
        QQuickItem *under = stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
        QQmlComponent sheetComponent(engine.get(), appQmlUrl(QStringLiteral("ThemeSettingsSheet.qml")));
        sheet.reset(sheetComponent.createWithInitialProperties(
            {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(under)}}));
        for (const QQmlError &e : sheetComponent.errors())
            warnings() << e.toString();
        if (!sheet)
            return fail(QStringLiteral("the theme sheet did not load"));
        QMetaObject::invokeMethod(sheet.get(), "open");
        settle(*window, kStepSettleMs);
        if (o.page == QLatin1String("color-picker")) {
            QQuickItem *chip = findVisible(*window, QStringLiteral("custom"));
            if (!chip)
                return fail(QStringLiteral("the sheet shows no custom chip"));
            click(*window, *chip);
            settle(*window, kStepSettleMs);
        }
    }

    // The steps.
    if (o.tap) {
        QQuickItem *row = findVisible(*window, QStringLiteral("languageRow_") + *o.tap);
        if (!row)
            return usageError(QStringLiteral("no language row ") + *o.tap);
        click(*window, *row);
        settle(*window, kStepSettleMs);
    }
    Json picker;
    auto readPicker = [&] {
        QQuickItem *page = findVisible(*window, QStringLiteral("colorPickerPage"));
        QQuickItem *field = findVisible(*window, QStringLiteral("hexField"));
        auto *state = page ? page->property("pickerState").value<ColorPickerState *>() : nullptr;
        if (!field || !state)
            return false;
        picker["hex"] = utf8(field->property("text").toString());
        picker["current"] = utf8(argbText(state->currentColor()));
        return true;
    };
    if (o.page == QLatin1String("color-picker") && !readPicker())
        return fail(QStringLiteral("the colour picker did not open"));
    if (o.type) {
        QQuickItem *field = findVisible(*window, QStringLiteral("hexField"));
        field->forceActiveFocus();
        key(*window, Qt::Key_A, Qt::ControlModifier);
        key(*window, Qt::Key_Backspace, Qt::NoModifier);
        for (QChar c : *o.type)
            key(*window, keyCodeOf(c), Qt::NoModifier, QString(c));
        settle(*window, kStepSettleMs);
        readPicker();
    }
    if (o.confirm) {
        QQuickItem *button = findVisible(*window, QStringLiteral("confirmButton"));
        if (!button)
            return fail(QStringLiteral("the picker shows no confirm button"));
        click(*window, *button);
        settle(*window, kStepSettleMs);
        // The confirmed colour; the field went with the page.
        picker["current"] = utf8(argbText(theme.primary()));
    }

    // The grab, with the real renderer.
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(o.out, "PNG"))
        return fail(QStringLiteral("the grab could not be written to ") + o.out);

    Json line = Json::object();
    line["page"] = utf8(o.page);
    line["file"] = utf8(o.out);
    line["width"] = image.width();
    line["height"] = image.height();
    line["dark"] = theme.isDark();
    line["locale"] = utf8(locale.localeCode());
    line["mirrored"] = window->property("mirrored").toBool();
    line["primary"] = utf8(argbText(theme.primary()));
    line["depth"] = navigator.depth();
    line["sheetOpen"] = sheet ? sheet->property("opened").toBool() : false;
    Json shown = Json::array();
    walk(window->contentItem(), [&](QQuickItem *item) {
        if (item->isVisible() && isTextItem(item)) {
            const QString text = item->property("text").toString();
            if (!text.isEmpty())
                shown.push_back(utf8(text));
        }
    });
    line["texts"] = shown;
    if (o.page == QLatin1String("language")) {
        QQuickItem *page = findVisible(*window, QStringLiteral("languageScreen"));
        auto *model = page ? page->property("languages").value<LanguageListModel *>() : nullptr;
        Json rows = Json::array();
        if (model) {
            for (const LanguageListModel::Row &r : model->rows()) {
                Json row = Json::object();
                row["code"] = utf8(r.code);
                row["name"] = utf8(r.name);
                row["flag"] = r.flag.isEmpty() ? Json(nullptr) : Json(utf8(r.flag));
                row["selected"] = r.selected;
                rows.push_back(row);
            }
        }
        line["rows"] = rows;
    } else if (o.page == QLatin1String("theme-sheet")) {
        Json chips = Json::array();
        if (QQuickItem *flow = findVisible(*window, QStringLiteral("chips"))) {
            for (QQuickItem *chip : flow->childItems()) {
                if (!chip->isVisible() || chip->objectName().isEmpty())
                    continue;
                Json entry = Json::object();
                entry["id"] = utf8(chip->objectName());
                entry["label"] = utf8(chip->property("label").toString());
                entry["selected"] = chip->property("selected").toBool();
                chips.push_back(entry);
            }
        }
        line["chips"] = chips;
    } else if (o.page == QLatin1String("color-picker")) {
        line["hex"] = picker.value("hex", std::string());
        line["current"] = picker.value("current", std::string());
    }

    // Views first: they refer to everything else.
    sheet.reset();
    object.reset();
    engine.reset();
    if (!warnings().isEmpty()) {
        for (const QString &w : warnings())
            std::fprintf(stderr, "%s\n", qPrintable(w));
        return 1;
    }
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace tamsel::snapshot
