/*
 * Runs the application's real shell once, brings it to the asked page, plays the steps, saves a
 * grab of the window and prints one JSON object as a line. The run function holds the order: the
 * stores are written before the shell is built, and the session starts once the window is visible.
 * The session then reaches the page, runs the steps and describes what it finds in the QML tree
 * and the shell's services. That description is both the printed result and what a waiting step
 * polls, so the two use the same paths. Problems travel as optional text, where null means
 * success; an error text or a QML warning makes the exit code 1.
 */
#include "SnapshotRun.h"

#include "AccountPagesSnapshot.h"
#include "ChatSnapshot.h"
#include "CheckinSnapshot.h"
#include "NodesSnapshot.h"
#include "NoticesSnapshot.h"
#include "OptionsSnapshot.h"
#include "OrdersSnapshot.h"
#include "ProfileSnapshot.h"
#include "SettingsSnapshot.h"
#include "ShopSnapshot.h"
#include "SnapshotScene.h"
#include "TicketSnapshot.h"

#include "cli/CliAsync.h"
#include "cli/CliCommand.h"
#include "cli/DataFolders.h"
#include "config/RemoteConfigLoader.h"
#include "connection/ProxyService.h"
#include "connection/Subscription.h"
#include "l10n/LanguageListModel.h"
#include "l10n/LocaleProvider.h"
#include "net/HttpClient.h"
#include "net/v2board/AppEventBus.h"
#include "platform/PlatformCredentialStore.h"
#include "platform/PlatformServices.h"
#include "platform/PreferenceStore.h"
#include "platform/RecordingClipboard.h"
#include "platform/RecordingShareSheet.h"
#include "platform/RecordingUrlLauncher.h"
#include "platform/RecordingWindowManager.h"
#include "platform/SaveFileDialog.h"
#include "screens/UserProvider.h"
#include "screens/account/checkin/CheckinState.h"
#include "screens/auth/LoginState.h"
#include "screens/auth/PasswordResetState.h"
#include "screens/auth/RegisterState.h"
#include "screens/home/HomeScreenProvider.h"
#include "screens/home/ModeNodeCardModel.h"
#include "screens/main/MainState.h"
#include "screens/nodes/NodeListModel.h"
#include "screens/shop/PaymentState.h"
#include "screens/shop/ShopState.h"
#include "shell/Navigator.h"
#include "shell/QmlModule.h"
#include "startup/AppEntry.h"
#include "storage/SecureStorage.h"
#include "storage/TokenService.h"
#include "support/AppCustomerService.h"
#include "support/RecordingCustomerService.h"
#include "theme/ColorPickerState.h"
#include "theme/SystemColorScheme.h"
#include "theme/Theme.h"
#include "theme/ThemeProvider.h"
#include "util/Async.h"
#include "util/Json.h"

#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QJSValue>
#include <QKeySequence>
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace tamsel::snapshot {
namespace {

// The stand-in for the system's light or dark setting.
class FixedColorScheme final : public SystemColorScheme {
public:
    // The answer is fixed at construction and m_dark is not written again, so a run sees the same
    // system setting from start to end.
    explicit FixedColorScheme(bool dark) : m_dark(dark) {}
    bool isDark() const override { return m_dark; }

private:
    bool m_dark;
};

// The desktop seams as the tool replaces them: nothing leaves the process.
struct DesktopFakes {
    RecordingWindowManager windowManager;
    RecordingUrlLauncher launcher;
    RecordingClipboard clipboard;
    // Built from the clipboard, so it has to be declared after it: members are constructed in
    // declaration order.
    RecordingShareSheet shareSheet{clipboard};
    RecordingCustomerService customerService;
    ScriptedSaveFileDialog saveDialog;
    // The window's calls before the page showed are the start's, not the run's.
    qsizetype windowCallsBeforePage = 0;
    // Both counters are raised by QuietHost::testEvent and set back to zero by run() once the page
    // is reached, so after a successful start they count just what the steps caused.
    int timersPaused = 0;
    int timersResumed = 0;
};

// The tool never touches this machine's proxy settings, and hands the shell
// its recording desktop seams and a window manager that only records, so the
// window keeps the size the run asks for.
struct QuietHost final : AppHost {
    // Holds a reference, not a copy, so the fakes have to outlive the host; run() declares them in
    // that order. In the initialiser the outer name is the member and the inner one the parameter.
    explicit QuietHost(DesktopFakes &fakes) : fakes(fakes) {}
    void switchSystemProxyOff() override {}
    // The shell's test events arrive by name. Two names are counted and any other is ignored, so
    // new events can be added in the shell without a change here.
    void testEvent(const QString &event) override
    {
        if (event == QLatin1String("timers-paused"))
            ++fakes.timersPaused;
        else if (event == QLatin1String("timers-resumed"))
            ++fakes.timersResumed;
    }
    // The struct is returned by value, but its pointers lead into the fakes and stay valid as long
    // as those do. The save dialog and the customer service take another way in: shellOptions()
    // hands them over.
    PlatformServices platformServices() override
    {
        PlatformServices services;
        services.windowManager = &fakes.windowManager;
        services.urlLauncher = &fakes.launcher;
        services.clipboard = &fakes.clipboard;
        services.shareSheet = &fakes.shareSheet;
        return services;
    }
    DesktopFakes &fakes;
};

QString argbText(const QColor &colour)
{
    // rgba() packs the colour as AARRGGBB, and the zero padding to eight digits keeps a low alpha
    // visible. Alpha 128 with red 1, green 2 and blue 3 gives "#80010203"; opaque red gives
    // "#FFFF0000".
    return QLatin1Char('#') + QStringLiteral("%1").arg(colour.rgba(), 8, 16, QLatin1Char('0')).toUpper();
}

Json text(const QString &t)
{
    // toStdString() encodes as UTF-8, which is what JSON text needs, so translated texts go
    // through whole.
    return t.toStdString();
}

Json textList(const QStringList &list)
{
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    Json out = Json::array();
    for (const QString &t : list)
        out.push_back(text(t));
    return out;
}

// A page's result as a JSON value; what is none (an object, a function) by its text.
Json jsonOf(const QVariant &value)
{
    // A QJSValue has a meta type of its own that matches no case below, so it is unwrapped to a
    // plain variant first and sent through again.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return jsonOf(value.value<QJSValue>().toVariant());
    // A page closed without a result arrives as an invalid variant; it becomes JSON null here,
    // before the switch could turn it into text.
    if (!value.isValid() || value.isNull())
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        // The three integer types fit in 64 signed bits, so an unsigned 4000000000 keeps its
        // value. An unsigned 64-bit number has no case and comes out as text.
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return text(value.toString());
    case QMetaType::QColor:
        return text(argbText(value.value<QColor>()));
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        // Lists and maps call back into jsonOf for each element, so nesting of any depth keeps its
        // shape: a map holding a list of 1 and true under "a" becomes {"a":[1,true]}.
        Json out = Json::array();
        for (const QVariant &v : value.toList())
            out.push_back(jsonOf(v));
        return out;
    }
    case QMetaType::QVariantMap: {
        Json out = Json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out[it.key().toStdString()] = jsonOf(it.value());
        return out;
    }
    default:
        // A type that QVariant cannot turn into a string, such as an object pointer, gives an
        // empty text here.
        return text(value.toString());
    }
}

// The value at a dotted path ("form.email", "rows.0.code"), if there is one.
std::optional<Json> atPath(const Json &root, const QString &path)
{
    // Walks with a pointer, so no subtree is copied on the way down. For "rows.0.code" the root
    // object gives the rows, the array gives element 0, and that object gives its code. The type
    // at hand decides how a part is read: the part 0 is a key in an object and an index in an
    // array.
    const Json *at = &root;
    for (const QString &part : path.split(u'.')) {
        if (at->is_object()) {
            const auto it = at->find(part.toStdString());
            if (it == at->end())
                return std::nullopt;
            at = &*it;
        } else if (at->is_array()) {
            bool ok = false;
            // In an array the part has to be a whole number within range. With three elements,
            // "x", "-1" and "3" all end the walk without a value.
            const int index = part.toInt(&ok);
            if (!ok || index < 0 || index >= int(at->size()))
                return std::nullopt;
            at = &(*at)[std::size_t(index)];
        } else {
            // A text, number, bool or null has nothing below it, so a path that goes on past one
            // counts as missing.
            return std::nullopt;
        }
    }
    // Returns a copy, so the result outlives the root. The callers depend on this: they pass a
    // line built just for the call.
    return *at;
}

// Read as JSON when it parses, else as text.
Json expectedValue(const QString &value)
{
    // The type matters because until() compares JSON values. 5 becomes a number and true a bool,
    // while a bare word such as main does not parse and becomes text. To wait for the text 5, the
    // value has to carry its own quotes: "5".
    try {
        return parseJson(value.toStdString());
    } catch (const std::exception &) {
        return text(value);
    }
}

void runToEnd(QCoro::Task<> task)
{
    // Wraps a task without a value in one that gives true, the shape cli::runToEnd is used with
    // here. The task comes in as a parameter and not as a capture: parameters are moved into the
    // coroutine's frame and live as long as it does, while captures live in the lambda object.
    cli::runToEnd([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

// QML reports through messages whose source is a QML file, or its own categories.
bool isQmlMessage(QtMsgType type, const QMessageLogContext &context)
{
    // Debug and info messages, console.log among them, do not count as warnings, so a page may log
    // without failing the run.
    if (type == QtDebugMsg || type == QtInfoMsg)
        return false;
    // Either pointer can be null, for instance when the code was built without message context, so
    // both are checked before they are read.
    const QString file = QString::fromUtf8(context.file ? context.file : "");
    const QString category = QString::fromUtf8(context.category ? context.category : "");
    // One match is enough: the source file's ending or the category. A warning raised by Qt's C++
    // side on behalf of QML may carry just the category.
    return file.endsWith(QLatin1String(".qml")) || file.endsWith(QLatin1String(".js"))
           || category == QLatin1String("qml") || category == QLatin1String("js")
           || category.startsWith(QLatin1String("qt.qml"));
}

// Sorts each message three ways. QML warnings go to the list that run() prints and judges at the
// end, other messages above info go to standard error at once, and the remaining debug and info
// messages are dropped. Nothing goes to standard output, which is kept for the JSON line.
void collectMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isQmlMessage(type, context))
        SnapshotRun::warnings() << message;
    else if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The pages without a route, by the file name the navigator keeps for them.
// Pages pushed by file, with no route of their own: the language page and the
// tool's own component pages.
struct PushedPage {
    // The page's name as the run's options give it, and as screenName() reports it back.
    const char *page;
    const char *file;
};
// Read in both directions: pageOfFile() names the page on top, fileOfPage() finds the file to
// push. A page pushed by file needs a row here, or screenName() gives its file name and the check
// in reachPage() does not match.
constexpr PushedPage kPushedPages[] = {
    {"language", "LanguageScreen.qml"},           {"color-picker", "ColorPickerPage.qml"},
    {"components", "SnapshotComponentsPage.qml"}, {"frame", "SnapshotFramePage.qml"},
    {"titlebar", "SnapshotTitleBarPage.qml"},     {"notices", "SnapshotNoticesPage.qml"},
};

QString pageOfFile(const QString &file)
{
    for (const PushedPage &p : kPushedPages) {
        if (file == QLatin1String(p.file))
            return QLatin1String(p.page);
    }
    // A file without a row is returned as it is, so the line still tells what lies on top.
    return file;
}

// The file a page is pushed from, empty for a routed one.
QString fileOfPage(const QString &page)
{
    for (const PushedPage &p : kPushedPages) {
        // The colour picker has a row so that its file maps back to its name, but it is opened by
        // a tap in the theme sheet. Leaving it out here sends reachPage() into its sheet branch
        // instead of a plain push.
        if (page == QLatin1String(p.page) && page != QLatin1String("color-picker"))
            return QLatin1String(p.file);
    }
    return {};
}

}  // namespace

// Every toast the application asks for, in order.
class ToastRecorder : public QObject {
    Q_OBJECT
public:
    // Each entry holds "kind" and "text". The list is printed whole as "toasts" and searched by
    // kindOf().
    Json toasts = Json::array();

    void listenTo(QObject *host)
    {
        // The host is known just as a QObject, so its signal is looked up by name in the meta
        // object. The first showRequested is connected and the search ends there, which keeps a
        // toast from being recorded twice.
        const QMetaObject *meta = host->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod signal = meta->method(i);
            if (signal.methodType() != QMetaMethod::Signal || signal.name() != "showRequested")
                continue;
            // A signal with three or more parameters brings the kind as its third and goes to the
            // longer slot; a shorter one goes to the slot that fills in "text". These strings have
            // to match the slots' signatures exactly, without spaces: a renamed slot would still
            // compile, but the lookup would find nothing.
            const char *slot = signal.parameterCount() >= 3 ? "record(QString,int,QString)" : "record(QString,int)";
            QObject::connect(host, signal, this, metaObject()->method(metaObject()->indexOfSlot(slot)));
            return;
        }
    }

    // The kind of the last toast with that text.
    QString kindOf(const QString &shown) const
    {
        // Searched from the newest back, because the same text may have been shown earlier with
        // another kind.
        for (auto it = toasts.rbegin(); it != toasts.rend(); ++it) {
            if ((*it)["text"] == shown.toStdString())
                return QString::fromStdString((*it)["kind"].get<std::string>());
        }
        // The same default that record() gives a toast without a kind.
        return QStringLiteral("text");
    }

public slots:
    // Forwards to the longer slot, so both signal shapes leave the same kind of entry. The number
    // is not kept, which is why a plain 0 will do.
    void record(const QString &shown, int) { record(shown, 0, QStringLiteral("text")); }
    void record(const QString &shown, int, const QString &kind)
    {
        Json toast = Json::object();
        // An empty kind is stored as "text", so a reader of the list does not have to handle both.
        toast["kind"] = text(kind.isEmpty() ? QStringLiteral("text") : kind);
        toast["text"] = text(shown);
        toasts.push_back(toast);
    }
};

namespace {

// One run over a started shell: the page, the steps and the line.
class Session {
public:
    Session(const Options &options, AppShell &shell, QQuickWindow &window, DesktopFakes &fakes)
        : o(options), shell(shell), parts(shell.parts()), window(window), scene(window), fakes(fakes)
    {
        // Listening starts before the page is reached, so events, closed pages and toasts from the
        // way there are in the line too, unlike the window's calls and timers, which run() cuts
        // off at the page. The callback holds this session, hence the unsubscribe in the
        // destructor.
        eventsSubscription = shell.appEvents().subscribe(
            [this](const AppEvent &event) { appEvents.push_back(text(valueName(event.type))); });
        // The recorder serves as the connection's context object: the session is no QObject
        // itself, and a member that dies with it ends the connection in time.
        QObject::connect(
            &parts.navigator, &Navigator::pageClosed, &recorder, [this](const QString &route, const QVariant &result) {
                Json entry = Json::object();
                entry["route"] = text(route);
                // The node page's result has its own JSON form; every other route's result goes
                // through the general conversion.
                entry["result"] = route == u"/nodes" ? nodesResultJson(result) : jsonOf(result);
                popped.push_back(entry);
                // If the node page is still visible while it closes, its last state is kept now,
                // because addPageKeys() can no longer read it from the page afterwards.
                if (QQuickItem *page = scene.visible(QStringLiteral("page.nodes")); page && route == u"/nodes")
                    lastNodes = nodesPageJson(*page);
                noteAccountPageClosed(scene, route);
            });
        // Without the singleton nothing is connected, and "toasts" stays an empty list.
        if (QObject *toasts = singleton(QStringLiteral("Toasts")))
            recorder.listenTo(toasts);
        // Taken before the page is opened and let go in reachPage(), just before the notices page
        // is pushed.
        if (o.page == QLatin1String("notices"))
            noticesHold.emplace(window);
    }

    ~Session()
    {
        // The subscription's callback points at this session, so it has to go before the members
        // do.
        shell.appEvents().unsubscribe(eventsSubscription);
        // Before the views go: the sheet belongs to the engine's page.
        sheet.reset();
    }

    // The network quiet and no page or popup moving for 100 ms, within --timeout.
    bool settle()
    {
        // quietSince is the last moment anything was busy. If the last busy look was at 40 ms, the
        // wait ends at the first look from 140 ms on; an idle start still waits the full 100 ms.
        // That span bridges the gap between one request's answer and the next request it sets off.
        // The callers here go on after a time-out as well, so what fails a run is their own check
        // afterwards.
        QElapsedTimer timer;
        timer.start();
        qint64 quietSince = 0;
        while (timer.elapsed() < o.timeoutMs) {
            runFor(10);
            if (busy())
                quietSince = timer.elapsed();
            else if (timer.elapsed() - quietSince >= 100)
                return true;
        }
        return false;
    }

    // Until the sign-in test has answered and the start route shows its screen.
    bool waitForStartRoute()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < o.timeoutMs) {
            // The item called "screen" alone is not enough: its "item" property has to hold an
            // object, which means the screen inside has been created.
            if (QQuickItem *screen = scene.visible(QStringLiteral("screen"));
                screen && screen->property("item").value<QObject *>())
                return true;
            runFor(20);
        }
        return false;
    }

    // Gives null once the page is reached, else a reason that run() puts after the page's name.
    // Some pages are where the start route ends, some are opened by taps, some have an opener of
    // their own, and the rest are pushed by file or route at the bottom. The early branches
    // return, so a page needing special treatment has to be handled before the general push.
    std::optional<QString> reachPage()
    {
        // Settled before and again after the wait for the start route, since a screen that has
        // just been created may begin loading of its own.
        settle();
        if (!waitForStartRoute())
            return QStringLiteral("the start route did not end");
        const QString &page = o.page;
        settle();
        // Whatever the start route ended on is accepted for this page.
        if (page == QLatin1String("root"))
            return std::nullopt;
        // The start page once the start route's update check has answered with its dialog.
        if (page == QLatin1String("update")) {
            QElapsedTimer timer;
            timer.start();
            // Settling alone would not do: it ends after a short quiet spell, whether or not the
            // dialog has come. The dialog is looked for once more after the last settling, so one
            // that has closed again is reported as missing.
            while (!updateDialogShown(shell) && timer.elapsed() < o.timeoutMs)
                runFor(20);
            settle();
            return updateDialogShown(shell) ? std::nullopt
                                            : std::optional<QString>(QStringLiteral("no update dialog opened"));
        }
        if (page == QLatin1String("login") || page == QLatin1String("main")) {
            // These two pages are not opened but arrived at, because the start route picks the
            // screen. Asking for main when it ended on login gives "the start route ended on
            // login".
            if (screenName() != page)
                return QStringLiteral("the start route ended on ") + screenName();
            return std::nullopt;
        }
        if (page == QLatin1String("shop"))
            return openShop();
        if (page == QLatin1String("profile"))
            return openProfileTab();
        if (page == QLatin1String("customer-service"))
            return openCustomerService();
        if (page == QLatin1String("nodes")) {
            // From the home tab, as a person opens it: a tap on the card.
            if (screenName() != QLatin1String("main"))
                return QStringLiteral("the start route ended on ") + screenName();
            // A person waits for the nodes to show: the subscription's load goes on
            // while the core starts, which the settling does not see.
            waitForNodes();
            // usable() gives either the item or a text saying why it cannot be used. Each caller
            // looks for the text first, and just then takes the item out.
            const auto card = scene.usable(QStringLiteral("home.card"));
            if (const QString *problem = std::get_if<QString>(&card))
                return QStringLiteral("home.card: ") + *problem;
            scene.tap(*std::get<QQuickItem *>(card));
            settle();
            if (screenName() != page)
                return QStringLiteral("the page did not open");
            return std::nullopt;
        }
        // Over the main page, as the profile's chip and the more-options row push them.
        if ((page == QLatin1String("checkin") || page == QLatin1String("change-password"))
            && screenName() != QLatin1String("main"))
            return QStringLiteral("the start route ended on ") + screenName();
        // Over the main page, as the profile menu and the more-options page push them.
        if ((page == QLatin1String("orders") || page == QLatin1String("deposit"))
            && screenName() != QLatin1String("main"))
            return QStringLiteral("the start route ended on ") + screenName();
        // The new-ticket check reads the user: its first load ends before the list opens.
        if (page == QLatin1String("tickets"))
            runToEnd(shell.userProvider().fetchUserInfo());
        // The option pages have an opener of their own, which gets the settling as a callback so
        // it can wait between its steps.
        if (isOptionsPage(page)) {
            if (auto problem = openOptionsPage(page, scene, parts.navigator, [this] { settle(); }))
                return problem;
            if (screenName() != page)
                return QStringLiteral("the page did not open");
            return std::nullopt;
        }
        // Released after the start screen has settled and before the push below. For the other
        // pages the optional is empty and nothing happens.
        if (noticesHold)
            noticesHold->release();
        // A page with a row in kPushedPages goes by its file, and a negative answer from the
        // navigator means that it refused. All that have neither a file nor a branch here go by
        // route, so "orders" becomes "/orders".
        if (const QString file = fileOfPage(page); !file.isEmpty()) {
            if (parts.navigator.pushPage(file) < 0)
                return QStringLiteral("the ") + page + QStringLiteral(" page did not open");
        } else if (page == QLatin1String("theme-sheet") || page == QLatin1String("color-picker")) {
            if (auto problem = openThemeSheet())
                return problem;
            // The picker is reached by way of the sheet: the sheet is opened first, then its
            // custom chip is tapped.
            if (page == QLatin1String("color-picker")) {
                const auto chip = scene.usable(QStringLiteral("custom"));
                if (const QString *problem = std::get_if<QString>(&chip))
                    return QStringLiteral("the custom chip: ") + *problem;
                scene.tap(*std::get<QQuickItem *>(chip));
            }
        } else {
            parts.navigator.pushRoute(u'/' + page);
        }
        settle();
        // On SSPanel-Metron the orders page hands its place to the records page.
        if (page == QLatin1String("orders") && screenName() == QLatin1String("order-records"))
            return std::nullopt;
        // The theme sheet is a popup over a page and not a page on the stack, so screenName()
        // still names the page below it and the comparison would not hold.
        if (screenName() != page && page != QLatin1String("theme-sheet"))
            return QStringLiteral("the page did not open");
        return std::nullopt;
    }

    // The profile tab, as a person opens it: a tap on its tab.
    std::optional<QString> openProfileTab()
    {
        if (screenName() != QLatin1String("main"))
            return QStringLiteral("the start route ended on ") + screenName();
        const auto tab = scene.usable(QStringLiteral("main.nav.profile"));
        if (const QString *problem = std::get_if<QString>(&tab))
            return QStringLiteral("main.nav.profile: ") + *problem;
        scene.tap(*std::get<QQuickItem *>(tab));
        settle();
        return std::nullopt;
    }

    // What the profile's (or signed out, the sign-in page's) customer-service
    // entry does; the recording service hands it on to the real one.
    std::optional<QString> openCustomerService()
    {
        // Signed in, the profile tab is opened first, so the grab shows it behind. On the sign-in
        // page there is no tab to go to and the service opens from where the run stands.
        if (screenName() == QLatin1String("main")) {
            if (auto problem = openProfileTab())
                return problem;
        }
        // The user is handed over before the opening, so the service already knows whom the chat
        // is for.
        shell.customerService().setUser(shell.userProvider().user());
        // Started without waiting for its end: the run has to go on to its steps while the chat is
        // open.
        runDetached(shell.customerService().open(), QStringLiteral("[ui_snapshot] "));
        settle();
        return std::nullopt;
    }

    // Null when the step ran; else why not.
    std::optional<QString> runStep(const Step &step)
    {
        // Steps without an element on the page come first and return at once. What is left names
        // an element and shares the lookup, the pressing point and the check for covers below.
        const QString &name = step.name;
        if (name == QLatin1String("--wait")) {
            runFor(step.value.toInt());
            return std::nullopt;
        }
        // The expected text is turned into JSON once, here, and until() compares it by type as
        // well as by value.
        if (name == QLatin1String("--until"))
            return until(step.target(), expectedValue(step.argument()));
        if (name == QLatin1String("--back")) {
            // The header's back, which leaves the wheel first.
            if (CheckinState *checkin = checkinOnScreen(scene)) {
                // The check-in page decides for itself what going back means, so the navigator is
                // left alone here.
                checkin->back();
                return std::nullopt;
            }
            // At depth 1 the start route is alone on the stack, and popping it would leave no
            // page.
            if (parts.navigator.depth() < 2)
                return QStringLiteral("no page to go back to");
            // The payment page's header back closes it with false.
            if (QQuickItem *payment = scene.visible(QStringLiteral("page.payment"))) {
                // The first payment state found handles the step and ends it. A payment page
                // without one falls through to the ordinary pop below.
                for (auto *state : payment->findChildren<PaymentState *>()) {
                    state->back();
                    return std::nullopt;
                }
            }
            parts.navigator.pop();
            return std::nullopt;
        }
        if (name == QLatin1String("--tap-outside"))
            return tapOutside();
        if (name == QLatin1String("--chat-message")) {
            // The message goes in through the recording service, as if the chat had just received
            // it. The step's value is the message in JSON, read by chatMessage().
            fakes.customerService.pushMessage(chatMessage(parseJson(step.value.toStdString())));
            return std::nullopt;
        }
        if (name == QLatin1String("--event")) {
            // The step stands for a single event, a purchase; its value is not read here.
            shell.appEvents().send(AppEvent{SubscriptionEventType::purchased});
            return std::nullopt;
        }
        if (name == QLatin1String("--key")) {
            // Portable text such as "Ctrl+A" reads the same in every locale. A sequence may hold
            // several combinations, and the first one is used: "Ctrl+K, Ctrl+C" presses Ctrl+K.
            const QKeyCombination combination = QKeySequence::fromString(step.value, QKeySequence::PortableText)[0];
            scene.pressKey(combination.key(), combination.keyboardModifiers());
            return std::nullopt;
        }
        // These four carry a target and an argument in their value. For the remaining steps the
        // whole value is the target.
        const bool assigned = name == QLatin1String("--fill") || name == QLatin1String("--pick")
                              || name == QLatin1String("--scroll") || name == QLatin1String("--drag");
        const QString target = assigned ? step.target() : step.value;
        const auto found = scene.usable(target);
        if (const QString *problem = std::get_if<QString>(&found))
            return *problem;
        QQuickItem &item = *std::get<QQuickItem *>(found);
        const QPointF middle = scene.pressPoint(item);
        const bool presses = name == QLatin1String("--tap") || name == QLatin1String("--right-click")
                             || name == QLatin1String("--long-press") || name == QLatin1String("--double-tap")
                             || name == QLatin1String("--drag");
        // A press goes to a point in the window and not to the item, so an item lying on top would
        // receive it in place of the target. Such a step is refused with the cover's name, which
        // tells more than a tap without effect. Hovering, filling and scrolling are not checked
        // this way.
        if (presses) {
            if (const auto cover = scene.coveredAt(item, middle))
                return QStringLiteral("covered by ") + *cover;
        }
        if (name == QLatin1String("--tap")) {
            scene.tap(item);
        } else if (name == QLatin1String("--right-click")) {
            scene.tap(item, Qt::RightButton);
        } else if (name == QLatin1String("--long-press")) {
            scene.longPress(item);
        } else if (name == QLatin1String("--double-tap")) {
            scene.doubleTap(item);
        } else if (name == QLatin1String("--hover")) {
            scene.hover(item);
        } else if (name == QLatin1String("--fill")) {
            // The order matters: without the focus the keys would go elsewhere, and without the
            // select-all and the delete the new text would join the old. The text is typed as keys
            // and not set as a property, so the field handles it as a person's input.
            item.forceActiveFocus(Qt::MouseFocusReason);
            scene.key(Qt::Key_A, Qt::ControlModifier);
            scene.key(Qt::Key_Backspace, Qt::NoModifier);
            scene.type(step.argument());
        } else if (name == QLatin1String("--pick")) {
            // Returned directly, because picking can still fail after the opener has been tapped.
            return pick(item, step.argument());
        } else if (name == QLatin1String("--scroll")) {
            scene.wheel(item, step.argument().toInt());
        } else if (name == QLatin1String("--pull-down")) {
            // Starts a tenth of the way down and moves by six tenths of the height. On an item 500
            // high that is from y 50 to y 350, so the pointer stays inside the item.
            scene.drag(item.mapToScene(QPointF(item.width() / 2, item.height() * 0.1)),
                       QPointF(0, item.height() * 0.6));
        } else if (name == QLatin1String("--swipe-up")) {
            // The mirror of the pull: on an item 500 high it goes from y 450 up to y 150.
            scene.drag(item.mapToScene(QPointF(item.width() / 2, item.height() * 0.9)),
                       QPointF(0, -item.height() * 0.6));
        } else if (name == QLatin1String("--drag")) {
            // The argument is a distance as "dx,dy" in whole numbers: "40,-10" moves 40 to the
            // right and 10 up from the pressing point.
            const QStringList by = step.argument().split(u',');
            scene.drag(middle, QPointF(by[0].toInt(), by[1].toInt()));
        }
        return std::nullopt;
    }

    bool credentialStored() const
    {
        // Either kind of credential will do, and one that is present but empty counts as none.
        // run() uses this to decide whether it has to start the core, line() whether to report a
        // user.
        const TokenService &tokens = shell.tokens();
        return (tokens.authData() && !tokens.authData()->isEmpty())
               || (tokens.sspanelCookie() && !tokens.sspanelCookie()->isEmpty());
    }

    // The application's own pre-start, within the time-out.
    bool waitForCore()
    {
        // Asks once more after the loop, so a core that became ready during the last pause still
        // counts.
        QElapsedTimer timer;
        timer.start();
        while (!shell.proxyService().isCoreReady() && timer.elapsed() < o.timeoutMs)
            runFor(50);
        return shell.proxyService().isCoreReady();
    }

    // Stops at the first step that fails, since the later ones were written for the state it
    // should have led to. The grab and the line are still made afterwards.
    void runSteps()
    {
        for (qsizetype i = 0; i < o.steps.size(); ++i) {
            const Step &step = o.steps[i];
            // Noted before it runs, so a failed step is the last one in "steps".
            steps.push_back(text(step.text()));
            if (const auto problem = runStep(step)) {
                // Steps are numbered from 1 in the message. The step's text and the problem are
                // filled in by one call, which replaces both places at once; filled in one after
                // the other, a "%3" inside the step's own text would be taken for a place.
                error = QStringLiteral("step %1 %2: %3").arg(i + 1).arg(step.text(), *problem);
                return;
            }
            // The next step has to meet a page at rest. The picker's field is read after that,
            // because the next step may close its page.
            settle();
            readPicker();
        }
    }

    // What the tool prints; the image's size once grabbed, else the window's.
    Json line(const QImage *image)
    {
        // Built anew for each poll of until() and waitForNodes() as well as for printing, so
        // whatever is added here can be waited for by its path. It has to stay cheap enough to run
        // every 50 ms and must not change the page it describes.
        Json j = Json::object();
        j["page"] = text(o.page);
        j["file"] = text(o.out);
        // A grab is measured in device pixels, the window in logical ones: at a scale of 2, a
        // window 400 wide gives an image 800 wide. Polls made during the run see the window's
        // figures.
        j["width"] = image ? image->width() : window.width();
        j["height"] = image ? image->height() : window.height();
        j["screen"] = text(screenName());
        j["route"] = text(parts.navigator.currentRoute());
        j["depth"] = parts.navigator.depth();
        j["dark"] = parts.theme.isDark();
        j["locale"] = text(parts.locale.localeCode());
        j["mirrored"] = window.property("mirrored").toBool();
        j["primary"] = text(argbText(parts.theme.primary()));
        j["texts"] = textList(scene.texts());
        QObject *toastHost = nullptr;
        Json dialogs = Json::array();
        for (QObject *popup : scene.openPopups()) {
            // The toast's host is a popup as well. It is taken out by name, so "dialogs" lists
            // what a person would call a dialog or sheet.
            if (popup->objectName() == QLatin1String("toastHost")) {
                toastHost = popup;
                continue;
            }
            dialogs.push_back(dialogJson(*popup));
        }
        if (toastHost) {
            const QString shown = toastHost->property("text").toString();
            Json toast = Json::object();
            const QString kind = toastHost->property("kind").toString();
            // The host's own kind is used when it has one; otherwise the recorder finds it by the
            // text shown.
            toast["kind"] = text(kind.isEmpty() ? recorder.kindOf(shown) : kind);
            toast["text"] = text(shown);
            j["toast"] = toast;
        } else {
            j["toast"] = nullptr;
        }
        j["toasts"] = recorder.toasts;
        j["dialogs"] = dialogs;
        j["launched"] = textList(fakes.launcher.launched());
        const std::optional<QString> &copied = fakes.clipboard.current();
        // Null means that nothing has been copied, which is not the same as an empty text having
        // been copied.
        j["clipboard"] = copied ? text(*copied) : Json(nullptr);
        j["shared"] = textList(fakes.shareSheet.shared());
        // Signed in while the user loads is the holder's state too: null means no credential.
        j["user"] = credentialStored() ? shell.userProvider().stateJson() : Json(nullptr);
        j["steps"] = steps;
        j["popped"] = popped;
        j["appEvents"] = appEvents;
        j["customerServiceOpened"] = fakes.customerService.openCount();
        // From here to the end of the method this local hides the window member, so the window's
        // size has to be read above it.
        Json window = Json::object();
        // Leaves out the calls made before the page was shown: with 5 of 7 calls made by then, the
        // last 2 are printed. If the page was not reached, the mark is still 0 and the whole list
        // appears.
        window["calls"] = textList(fakes.windowManager.calls().mid(fakes.windowCallsBeforePage));
        window["timersPaused"] = fakes.timersPaused;
        window["timersResumed"] = fakes.timersResumed;
        j["window"] = window;
        addPageKeys(j);
        // The key exists just for a failed run. run() tests for its presence to set the exit code,
        // so it must not be written as an empty text.
        if (!error.isEmpty())
            j["error"] = text(error);
        return j;
    }

    // This and the other references are borrowed: the options, the shell, the window and the fakes
    // have to outlive the session, which run() ensures by declaring the session last.
    const Options &o;
    AppShell &shell;
    AppShellParts parts;
    QQuickWindow &window;
    SnapshotScene scene;
    // The notices page's: the home tab's bell stays idle.
    std::optional<NoticesHold> noticesHold;
    DesktopFakes &fakes;
    Json appEvents = Json::array();
    // The number that subscribe() gave, kept for the destructor.
    int eventsSubscription = 0;
    ToastRecorder recorder;
    // The theme sheet is created by this tool and not by a page, so the session owns it. The
    // destructor resets it by hand while the engine and the page below it still exist.
    std::unique_ptr<QObject> sheet;
    Json steps = Json::array();
    Json popped = Json::array();
    // The node page's last state, kept once it has closed.
    mutable Json lastNodes;
    // The first problem of the run, empty as long as there is none. run() writes here too, for
    // problems on the way to the page.
    QString error;
    // Started by run() once the page has been reached, with the same moment as shownAt.
    StatusTrail statusTrail;
    // When PAGE was shown (ms since the epoch, as the application's clock): what the line
    // counts "since the page was shown" counts from here.
    qint64 shownAt = 0;
    // The picker's field as last seen: it goes with its page.
    std::optional<QString> hexSeen;

private:
    // A singleton of the application's QML module, as its pages see it.
    QObject *singleton(const QString &name)
    {
        // A QML singleton has no accessor on the C++ side here, so a tiny component is built that
        // takes it as a property and is then read. The reader goes at the return; the singleton
        // belongs to the engine and stays.
        QQmlEngine *engine = qmlEngine(&window);
        if (!engine)
            return nullptr;
        QQmlComponent component(engine);
        component.setData(QStringLiteral("import QtQml\nimport Tesmer.App\nQtObject { property QtObject target: %1 }")
                              .arg(name)
                              .toUtf8(),
                          QUrl());
        const std::unique_ptr<QObject> reader(component.create());
        // An unknown name makes the component fail, create() gives null, and the caller gets null
        // in turn.
        return reader ? reader->property("target").value<QObject *>() : nullptr;
    }

    bool busy()
    {
        // Any one of these checks keeps settle() waiting. They cover work that no other check
        // sees, so a page with background work of its own needs a check here, or the grab may come
        // too early.
        if (HttpClient::inFlightTotal() > 0)
            return true;
        // A delay run holds each result for its minimum time with no request out.
        if (shell.proxyService().isDelayTesting())
            return true;
        if (noticesSettling(scene))
            return true;
        if (settingsBusy(scene, shell))
            return true;
        if (supportBusy(scene))
            return true;
        if (QQuickItem *stack = scene.visible(QStringLiteral("stack")); stack && stack->property("busy").toBool())
            return true;
        // A popup on its way in or out.
        bool moving = sheet && sheet->property("visible").toBool() != sheet->property("opened").toBool();
        // Popups are not items and do not turn up among an item's children on screen, so each
        // item's direct object children are searched as well. "visible" is true from the start of
        // the opening, while "opened" turns true at its end; a difference between the two means
        // that a transition is running. The session's own sheet is tested separately, just above.
        scene.walk([&](QQuickItem *item) {
            for (QObject *child : item->findChildren<QObject *>(Qt::FindDirectChildrenOnly)) {
                if (child->inherits("QQuickPopup")
                    && child->property("visible").toBool() != child->property("opened").toBool())
                    moving = true;
            }
        });
        return moving;
    }

    // The top page by its PAGE name; the start route by the screen it ended on.
    QString screenName() const
    {
        // The start route stays the same whatever screen it ends on, so for it the checker inside
        // the current page is asked. A status of 0 is treated as no answer yet and gives "root". A
        // screen of "/login" becomes "login".
        const QString route = parts.navigator.currentRoute();
        if (route == Navigator::kStartRoute) {
            QQuickItem *stack = scene.visible(QStringLiteral("stack"));
            QQuickItem *start = stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
            if (start) {
                for (QObject *child : start->findChildren<QObject *>()) {
                    if (child->inherits("tamsel::AuthChecker")) {
                        const QString screen = child->property("screenRoute").toString();
                        if (child->property("status").toInt() != 0 && screen.startsWith(u'/'))
                            return screen.mid(1);
                    }
                }
            }
            return QStringLiteral("root");
        }
        // Routes begin with a slash and lose it here. Anything else is a file name, translated
        // through kPushedPages.
        return route.startsWith(u'/') ? route.mid(1) : pageOfFile(route);
    }

    std::optional<QString> openThemeSheet()
    {
        // The sheet needs a page to lie over, and the item on top of the stack is taken as its
        // parent.
        QQuickItem *stack = scene.visible(QStringLiteral("stack"));
        QQuickItem *under = stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
        QQmlEngine *engine = qmlEngine(&window);
        if (!under || !engine)
            return QStringLiteral("no page to open the theme sheet over");
        QQmlComponent component(engine, appQmlUrl(QStringLiteral("ThemeSettingsSheet.qml")));
        // The parent is given as an initial property, so it is set before the sheet's bindings are
        // first evaluated. Setting it after the creation would leave the sheet without one for a
        // moment.
        sheet.reset(component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(under)}}));
        // Put with the QML warnings, so that a problem in the sheet's file fails the run and its
        // text is printed at the end.
        for (const QQmlError &e : component.errors())
            SnapshotRun::warnings() << e.toString();
        if (!sheet)
            return QStringLiteral("the theme sheet did not load");
        scene.adopt(sheet.get());
        // The sheet is known here just as a QObject, so its open method is called by name.
        QMetaObject::invokeMethod(sheet.get(), "open");
        settle();
        return std::nullopt;
    }

    Json dialogJson(QObject &popup) const
    {
        auto *content = popup.property("contentItem").value<QQuickItem *>();
        // The content item holds the body alone. Its parent also carries the header and footer, so
        // the title and the buttons are found there; without a parent the body has to do.
        QQuickItem *whole = content && content->parentItem() ? content->parentItem() : content;
        QString title = popup.property("title").toString();
        if (title.isEmpty() && whole) {
            // A sheet without a dialog's title names its heading "...Title".
            std::function<void(QQuickItem *)> find = [&](QQuickItem *item) {
                // The title is its own stop sign: once it has a text, no later match replaces it,
                // so the first visible heading with a text, searched depth first, wins.
                if (title.isEmpty() && item->isVisible() && SnapshotScene::isTextItem(item)
                    && item->objectName().endsWith(QLatin1String("Title"), Qt::CaseInsensitive))
                    title = item->property("text").toString();
                for (QQuickItem *child : item->childItems())
                    find(child);
            };
            find(whole);
        }
        Json j = Json::object();
        j["name"] = text(popup.objectName());
        // Null when neither the property nor a heading gave a title.
        j["title"] = title.isEmpty() ? Json(nullptr) : text(title);
        j["texts"] = whole ? textList(scene.texts(whole)) : Json::array();
        return j;
    }

    std::optional<QString> tapOutside()
    {
        // The toast's host counts as an open popup but cannot be closed by tapping beside it, so
        // it is left out before the last one is chosen.
        QList<QObject *> popups = scene.openPopups();
        popups.removeIf([](QObject *p) { return p->objectName() == QLatin1String("toastHost"); });
        if (popups.isEmpty())
            return QStringLiteral("no open sheet or dialog");
        auto *content = popups.last()->property("contentItem").value<QQuickItem *>();
        QQuickItem *whole = content && content->parentItem() ? content->parentItem() : content;
        // In scene coordinates, the same ones the tap uses. Without any content the rectangle is
        // empty, and the first corner is taken.
        const QRectF covered = whole ? whole->mapRectToScene(whole->boundingRect()) : QRectF();
        const qreal w = window.width(), h = window.height();
        // Tries the four corners, each 4 in from the edges, and taps the first one the popup
        // leaves free. With a bottom sheet that starts at y 300, the point (4, 4) lies outside at
        // once.
        for (const QPointF at : {QPointF(4, 4), QPointF(w - 4, 4), QPointF(4, h - 4), QPointF(w - 4, h - 4)}) {
            if (!covered.contains(at)) {
                scene.tapAt(at);
                return std::nullopt;
            }
        }
        return QStringLiteral("the sheet covers the whole window");
    }

    // A sign-in page's send button as shown, or null without a code row.
    Json sendJson(const QString &prefix, int countdown, bool sending) const
    {
        QQuickItem *button = scene.visible(prefix + QStringLiteral(".sendCode"));
        if (!button)
            return nullptr;
        Json send = Json::object();
        send["enabled"] = button->isEnabled();
        QQuickItem *row = button->parentItem();
        // The label is a property of the row around the button and not of the button itself.
        send["label"] = text(row ? row->property("sendLabel").toString() : QString());
        send["countdown"] = countdown;
        send["sending"] = sending;
        return send;
    }

    std::optional<QString> pick(QQuickItem &opener, const QString &entry)
    {
        // The list of entries exists once it has been opened, so the opener is tapped and the
        // popup's way in is waited for before the search.
        scene.tap(opener);
        settle();
        for (QObject *popup : scene.openPopups()) {
            auto *content = popup->property("contentItem").value<QQuickItem *>();
            QQuickItem *whole = content && content->parentItem() ? content->parentItem() : content;
            // Skipping the toast's host keeps a toast with the same text from being taken for the
            // entry.
            if (!whole || popup->objectName() == QLatin1String("toastHost"))
                continue;
            QQuickItem *match = nullptr;
            std::function<void(QQuickItem *)> find = [&](QQuickItem *item) {
                // A hidden item ends the search below it too, so an entry inside a closed part is
                // not tapped. The text has to match exactly, and the first match depth first is
                // used.
                if (match || !item->isVisible())
                    return;
                if (item->property("text").toString() == entry) {
                    match = item;
                    return;
                }
                for (QQuickItem *child : item->childItems())
                    find(child);
            };
            find(whole);
            if (match) {
                scene.tap(*match);
                return std::nullopt;
            }
        }
        return QStringLiteral("no entry \"") + entry + u'"';
    }

    // Until the home tab holds a subscription, bounded by the time-out.
    // The shop tab, as a person opens it: a tap on the bar; then the main screen's jumps.
    std::optional<QString> openShop()
    {
        if (screenName() != QLatin1String("main"))
            return QStringLiteral("the start route ended on ") + screenName();
        const auto tab = scene.usable(QStringLiteral("main.nav.shop"));
        if (const QString *problem = std::get_if<QString>(&tab))
            return QStringLiteral("main.nav.shop: ") + *problem;
        scene.tap(*std::get<QQuickItem *>(tab));
        settle();
        QElapsedTimer timer;
        timer.start();
        // Settling can end before the shop has been created or between two of its loads, so its
        // own loading flag is asked as well, within the time-out.
        while (timer.elapsed() < o.timeoutMs && (!shownShop(scene) || shownShop(scene)->isLoading()))
            runFor(50);
        QQuickItem *main = scene.visible(QStringLiteral("page.main"));
        auto *state = main ? qobject_cast<MainState *>(main->property("mainState").value<QObject *>()) : nullptr;
        if (!shownShop(scene) || !state)
            return QStringLiteral("the shop tab did not open");
        // The jumps go through the main screen's state, as the application makes them, and need
        // the shop to be there. If both are asked for, the plan comes first.
        if (o.openPlan)
            state->openShopForPlanId(int(*o.openPlan));
        if (o.resetDetail)
            state->openResetTraffic();
        settle();
        return std::nullopt;
    }

    void waitForNodes()
    {
        // Reads the node count through the same line that is printed. Missing or null means that
        // there is no subscription yet, while 0 is an answer and ends the wait. A time-out is not
        // reported here; the caller goes on and looks for the card.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < o.timeoutMs) {
            const std::optional<Json> count = atPath(line(nullptr), QStringLiteral("home.nodeCount"));
            if (count && !count->is_null())
                break;
            runFor(50);
        }
        settle();
    }

    std::optional<QString> until(const QString &path, const Json &expected)
    {
        QElapsedTimer timer;
        timer.start();
        std::optional<Json> last;
        while (true) {
            // Read on every round, because the picker's page may close during the wait and take
            // its field along.
            readPicker();
            last = atPath(line(nullptr), path);
            if (last && *last == expected)
                return std::nullopt;
            // Tested after the comparison, so the value is looked at once more when the time is
            // up, and at least once whatever the time-out.
            if (timer.elapsed() >= o.timeoutMs)
                break;
            runFor(50);
        }
        // The last value seen goes into the message, for instance "timed out; home.nodeCount is
        // 0", which tells a wrong value from a path that was not there.
        return QStringLiteral("timed out; ") + path + QStringLiteral(" is ")
               + (last ? QString::fromStdString(last->dump()) : QStringLiteral("missing"));
    }

    ColorPickerState *picker() const
    {
        QQuickItem *page = scene.visible(QStringLiteral("colorPickerPage"));
        return page ? page->property("pickerState").value<ColorPickerState *>() : nullptr;
    }

    void readPicker()
    {
        // Overwrites the kept text just while both the field and the picker are visible, so the
        // last text survives the closing of the page.
        if (QQuickItem *field = scene.visible(QStringLiteral("hexField")); field && picker())
            hexSeen = field->property("text").toString();
    }

    // What the landed pages show, in their state holders' terms.
    // The component pages: where each named part lies in the window, the caption
    // buttons' hover look, the buttons' loading state, the taps counted, the orbs.
    static Json componentsJson(QQuickItem &page)
    {
        // These parts belong to the window frame and carry names without the page's prefix, so
        // they are let through by this list.
        static const QStringList frameNames = {QStringLiteral("dragStrip"), QStringLiteral("minimizeButton"),
                                               QStringLiteral("closeButton"), QStringLiteral("backButton"),
                                               QStringLiteral("pageTitle")};
        static const QStringList captionButtons = {QStringLiteral("minimizeButton"), QStringLiteral("closeButton"),
                                                   QStringLiteral("titlebar.minimize"),
                                                   QStringLiteral("titlebar.close")};
        // Turns the page's name into the prefix of its parts: "page.titlebar" loses its first five
        // characters and becomes "titlebar.".
        const QString prefix = page.objectName().mid(int(std::strlen("page."))) + u'.';
        Json items = Json::object();
        for (QQuickItem *item : page.findChildren<QQuickItem *>()) {
            const QString name = item->objectName();
            if (name.isEmpty() || !item->isVisible() || (!name.startsWith(prefix) && !frameNames.contains(name)))
                continue;
            // The item's top left corner in the window, so positions of parts with different
            // parents can be compared.
            const QPointF at = item->mapToScene(QPointF(0, 0));
            Json entry = Json::object();
            entry["x"] = at.x();
            entry["y"] = at.y();
            entry["width"] = item->width();
            entry["height"] = item->height();
            if (captionButtons.contains(name)) {
                entry["hovered"] = item->property("hovered").toBool();
                entry["background"] = text(argbText(item->property("background").value<QColor>()));
                entry["icon"] = text(argbText(item->property("iconColor").value<QColor>()));
            }
            if (name == QLatin1String("components.primary") || name == QLatin1String("components.refresh"))
                entry["loading"] = item->property("isLoading").toBool();
            // Keyed by name, so of two visible parts with the same name the later one found is
            // kept.
            items[name.toStdString()] = entry;
        }
        Json taps = Json::object();
        const QVariantMap counted = jsValue(page.property("taps")).toMap();
        for (auto it = counted.cbegin(); it != counted.cend(); ++it)
            taps[it.key().toStdString()] = it.value().toInt();
        Json orbs = Json::array();
        Json gradient = Json::array();
        if (auto *background = page.property("pageBackground").value<QQuickItem *>()) {
            // The orbs are placed relative to the background. Adding its corner brings them into
            // window coordinates like the items above: a background at x 10 with an orb at x 5
            // gives 15.
            const QPointF origin = background->mapToScene(QPointF(0, 0));
            for (const QVariant &orb : jsValue(background->property("orbs")).toList()) {
                const QVariantMap o = orb.toMap();
                Json entry = Json::object();
                entry["side"] = o.value(QStringLiteral("side")).toDouble();
                entry["x"] = origin.x() + o.value(QStringLiteral("x")).toDouble();
                entry["y"] = origin.y() + o.value(QStringLiteral("y")).toDouble();
                entry["colorA"] = text(argbText(o.value(QStringLiteral("colorA")).value<QColor>()));
                entry["colorB"] = text(argbText(o.value(QStringLiteral("colorB")).value<QColor>()));
                orbs.push_back(entry);
            }
            for (const QVariant &colour : jsValue(background->property("gradientColors")).toList())
                gradient.push_back(text(argbText(colour.value<QColor>())));
        }
        Json j = Json::object();
        j["items"] = items;
        j["taps"] = taps;
        j["orbs"] = orbs;
        j["gradient"] = gradient;
        return j;
    }

    // A QML `var` property reaches C++ as a QJSValue or as a plain variant.
    static QVariant jsValue(const QVariant &value)
    {
        return value.canConvert<QJSValue>() && value.metaType() == QMetaType::fromType<QJSValue>()
                   ? value.value<QJSValue>().toVariant()
                   : value;
    }

    // {"sender": {"name"} or null, "content", "attachments"} as the chat client delivers it.
    static CustomerServiceMessage chatMessage(const Json &j)
    {
        CustomerServiceMessage message;
        // A missing sender becomes null here and fails the test below, so the name keeps its
        // default. The same goes for a name or content that is not text.
        const Json sender = j.value("sender", Json());
        if (sender.is_object() && sender.value("name", Json()).is_string())
            message.senderName = QString::fromStdString(sender["name"].get<std::string>());
        if (j.value("content", Json()).is_string())
            message.content = QString::fromStdString(j["content"].get<std::string>());
        // Keys are kept even when their value is not text; such a value becomes an empty variant.
        // {"type":"image","size":3} gives a type of "image" and a size without a value.
        for (const Json &a : j.value("attachments", Json::array())) {
            QVariantMap attachment;
            if (a.is_object()) {
                for (auto it = a.begin(); it != a.end(); ++it)
                    attachment.insert(QString::fromStdString(it.key()),
                                      it->is_string() ? QVariant(QString::fromStdString(it->get<std::string>()))
                                                      : QVariant());
            }
            // Appended for an entry that is no object as well, as an empty map, so the number of
            // attachments stays as given.
            message.attachments << attachment;
        }
        return message;
    }

    // The connection as the application's one connection service holds it.
    Json proxyJson() const
    {
        const ProxyService &proxy = shell.proxyService();
        Json j = Json::object();
        j["status"] = text(proxy.statusName());
        j["coreReady"] = proxy.isCoreReady();
        j["selectedNode"] = text(proxy.selectedNode());
        j["modeLabel"] = text(proxy.selectedMode());
        j["mixedPort"] = shell.mixedPort();
        j["controllerPort"] = shell.controllerPort();
        j["statusTrail"] = statusTrail.json();
        return j;
    }

    // {"x", "y", "width", "height"} of `item` in `origin`'s coordinates.
    static Json rectIn(const QQuickItem &item, const QQuickItem &origin)
    {
        const QRectF r = item.mapRectToItem(&origin, QRectF(0, 0, item.width(), item.height()));
        return Json{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
    }

    // The main screen and its home tab, while the main screen is on the stack.
    void addMainKeys(Json &j) const
    {
        QQuickItem *page = nullptr;
        QQuickItem *tab = nullptr;
        HomeScreenProvider *provider = nullptr;
        // One walk finds both. The tab and its provider are set together, so wherever the provider
        // is not null, the tab can serve as the origin for the rectangles below.
        scene.walk([&](QQuickItem *item) {
            if (!page && item->objectName() == QLatin1String("page.main"))
                page = item;
            if (!provider && item->objectName() == QLatin1String("page.home")) {
                tab = item;
                provider = qobject_cast<HomeScreenProvider *>(item->property("provider").value<QObject *>());
            }
        });
        if (!page)
            return;
        j["proxy"] = proxyJson();
        if (auto *state = qobject_cast<MainState *>(page->property("mainState").value<QObject *>())) {
            j["main"] = state->toJson();
            // The state knows the banner's meaning, the item the colour it is drawn in. The colour
            // is added just when the state gave an object, because writing a key into a null value
            // would turn it into an object and make up a banner.
            if (QQuickItem *banner = scene.visible(QStringLiteral("main.banner"));
                banner && j["main"]["banner"].is_object())
                j["main"]["banner"]["color"] = text(argbText(banner->property("cardColor").value<QColor>()));
        }
        if (provider) {
            Json home = provider->toJson();
            QQuickItem *card = scene.visible(QStringLiteral("home.card"));
            auto *cardModel =
                card ? qobject_cast<ModeNodeCardModel *>(card->property("model").value<QObject *>()) : nullptr;
            // Null when no card is visible. The rectangle is added afterwards under the same
            // condition, since indexing into the null would replace it.
            home["card"] = cardModel ? cardModel->toJson() : Json(nullptr);
            if (cardModel)
                home["card"]["rect"] = rectIn(*card, *tab);
            if (!provider->warningText().isEmpty()) {
                Json warning = Json::object();
                warning["text"] = text(provider->warningText());
                warning["tappable"] = provider->warningTappable();
                // The text comes from the provider and the place from the visible banner. When the
                // banner is not visible, the warning is reported without a rectangle.
                if (QQuickItem *banner = scene.visible(QStringLiteral("home.warning")))
                    warning["rect"] = rectIn(*banner, *tab);
                home["warning"] = warning;
            } else {
                home["warning"] = nullptr;
            }
            j["home"] = home;
        }
    }

    void addPageKeys(Json &j) const
    {
        // Each helper writes into the same object, so keys have to differ between pages; a later
        // one with the same name would replace the earlier.
        addMainKeys(j);
        addCheckinKey(j, scene);
        addShopKeys(j, scene);
        addSupportKeys(j, scene, shell, o.page == QLatin1String("customer-service"));
        if (o.page == QLatin1String("customer-service"))
            addChatKeys(j, scene);
        addTicketKeys(j, scene);
        addOrdersKeys(j, scene);
        addNoticeKeys(j, scene);
        addOptionsKeys(j, scene, shownAt);
        addAccountPagesKeys(j, scene);
        addSettingsKeys(j, scene, shell);
        // Refreshes the kept state while the page is visible. This is a const method, which is why
        // lastNodes is mutable.
        if (QQuickItem *page = scene.visible(QStringLiteral("page.nodes"))) {
            for (auto *model : page->findChildren<NodeListModel *>())
                j["nodeList"] = model->toJson();
            lastNodes = nodesPageJson(*page);
        }
        // Also printed after the page has closed, with the state last seen. It is null until the
        // node page has been seen for the first time.
        if (!lastNodes.is_null())
            j["nodes"] = lastNodes;
        if (QQuickItem *page = scene.visible(QStringLiteral("languageScreen"))) {
            Json rows = Json::array();
            if (auto *model = page->property("languages").value<LanguageListModel *>()) {
                for (const LanguageListModel::Row &r : model->rows()) {
                    Json row = Json::object();
                    row["code"] = text(r.code);
                    row["name"] = text(r.name);
                    row["flag"] = r.flag.isEmpty() ? Json(nullptr) : text(r.flag);
                    row["selected"] = r.selected;
                    rows.push_back(row);
                }
            }
            j["rows"] = rows;
        }
        // Asks for "opened" and not "visible", so the chips are listed once the sheet has finished
        // coming in.
        if (sheet && sheet->property("opened").toBool()) {
            Json chips = Json::array();
            if (QQuickItem *flow = scene.visible(QStringLiteral("chips"))) {
                for (QQuickItem *chip : flow->childItems()) {
                    // A child without a name is not a chip that a step could name, so it is left
                    // out along with the hidden ones.
                    if (!chip->isVisible() || chip->objectName().isEmpty())
                        continue;
                    Json entry = Json::object();
                    entry["id"] = text(chip->objectName());
                    entry["label"] = text(chip->property("label").toString());
                    entry["selected"] = chip->property("selected").toBool();
                    chips.push_back(entry);
                }
            }
            j["chips"] = chips;
        }
        // The three component pages share one key and one shape, so a reader does not need to know
        // which of them was opened.
        for (const char *name : {"page.components", "page.frame", "page.titlebar"}) {
            if (QQuickItem *page = scene.visible(QLatin1String(name)))
                j["components"] = componentsJson(*page);
        }
        // The sign-in, register and reset pages all write "form", each with its own fields; "page"
        // or "screen" tells which one it is.
        if (QQuickItem *page = scene.visible(QStringLiteral("page.login"))) {
            if (auto *state = qobject_cast<LoginState *>(page->property("loginState").value<QObject *>())) {
                Json form = Json::object();
                form["email"] = text(state->email());
                // Just the length goes out, so the password itself does not reach the printed
                // line.
                form["passwordLength"] = state->password().size();
                form["obscured"] = state->obscurePassword();
                form["remember"] = state->rememberPassword();
                form["loading"] = state->isLoading();
                form["languageButton"] = state->languageButton();
                form["customerServiceButton"] = state->customerServiceButton();
                const QString mode = parts.theme.provider() ? parts.theme.provider()->themeModeName() : QString();
                // Without a theme provider, or with a mode it has no name for, the setting counts
                // as following the system.
                form["themeMode"] = text(mode.isEmpty() ? QStringLiteral("system") : mode);
                j["form"] = form;
            }
        }
        if (QQuickItem *page = scene.visible(QStringLiteral("page.register"))) {
            if (auto *state = qobject_cast<RegisterState *>(page->property("registerState").value<QObject *>())) {
                Json form = Json::object();
                form["loadingConfig"] = state->isLoadingConfig();
                form["nameField"] = state->showsNameField();
                // "domains" means that the server gave a list of suffixes to choose from, "plain"
                // that the whole address is typed.
                form["emailForm"] = state->emailSuffixes().isEmpty() ? "plain" : "domains";
                form["domains"] = textList(state->emailSuffixes());
                form["selectedDomain"] = state->selectedSuffix() ? text(*state->selectedSuffix()) : Json(nullptr);
                form["fullEmail"] = text(state->fullEmail());
                form["codeRow"] = state->requiresEmailCode();
                form["inviteRequired"] = state->requiresInviteCode();
                form["send"] = sendJson(QStringLiteral("register"), state->countdown(), state->isSendingCode());
                form["loading"] = state->isLoading();
                j["form"] = form;
            }
        }
        if (QQuickItem *page = scene.visible(QStringLiteral("page.forgot-password"))) {
            if (auto *state = qobject_cast<PasswordResetState *>(page->property("resetState").value<QObject *>())) {
                Json form = Json::object();
                form["email"] = text(state->email());
                // The button's name starts with "forgotPassword", unlike the page's own name,
                // which is written with a hyphen.
                form["send"] = sendJson(QStringLiteral("forgotPassword"), state->countdown(), state->isSendingCode());
                form["loading"] = state->isLoading();
                j["form"] = form;
            }
        }
        if (ColorPickerState *state = picker()) {
            QQuickItem *field = scene.visible(QStringLiteral("hexField"));
            // The page can be there without a visible field; the last text seen is then used, or
            // an empty one.
            j["hex"] = text(field ? field->property("text").toString() : hexSeen.value_or(QString()));
            j["current"] = text(argbText(state->currentColor()));
        } else if (o.page == QLatin1String("color-picker")) {
            // The picker has gone: its colour is the theme's once confirmed.
            j["hex"] = text(hexSeen.value_or(QString()));
            j["current"] = text(argbText(parts.theme.primary()));
        }
    }
};

// The application's log, one line each, as tesmer-cli writes it: standard
// output holds the printed line alone.
void logToStandardError(const QString &line)
{
    cli::writeErr(line + u'\n');
}

// The set-up options that live in the stores, written before the shell reads them.
void prepareStores(const Options &o, AppFolders &folders)
{
    {
        // The inner block ends this storage before the shell opens its own over the same folder,
        // so the two are not open at the same time. The credentials for it are held in memory.
        MemoryCredentialStore credentials;
        SecureStorage storage(folders, credentials);
        // Loaded before anything is written, so that entries already in a given data folder are
        // known to the storage.
        runToEnd(storage.ensureLoaded());
        QList<std::pair<QString, QString>> entries;
        // The mode is written in the provider's own stored form, under its key. Any word other
        // than dark or light is taken as following the system.
        if (o.mode)
            entries.append({ThemeProvider::kThemeModeKey,
                            ThemeProvider::storedForm(*o.mode == QLatin1String("dark")    ? ThemeProvider::Dark
                                                      : *o.mode == QLatin1String("light") ? ThemeProvider::Light
                                                                                          : ThemeProvider::System)});
        if (o.locale)
            entries.append({LocaleProvider::kUserLocaleKey, *o.locale});
        // Appended last, after the mode and the language.
        for (const auto &[key, value] : o.stored)
            entries.append({key, value});
        if (!entries.isEmpty())
            cli::runToEnd(storage.writeAll(entries));
    }
    if (!o.prefs.isEmpty()) {
        // Opens the file by the store's default name in the support folder. These are preferences,
        // a separate file from the storage above.
        SettingsPreferenceStore preferences(folders.appSupportDir() + u'/'
                                            + SettingsPreferenceStore::defaultFileName());
        for (const auto &[key, value] : o.prefs)
            preferences.setValue(key, value);
        // Forces the values onto the disk now, since the shell reads the file through a store of
        // its own.
        preferences.sync();
    }
}

// Everything the shell would fetch stays on this machine: the configuration
// from --config (or the built-in one), no clock or region probes, no mirrors.
AppShellOptions shellOptions(const Options &o, AppFolders &folders, SystemColorScheme &scheme, DesktopFakes &fakes,
                             std::function<void(int)> quit)
{
    RemoteConfigSettings config = RemoteConfigSettings::builtIn();
    config.locations.clear();
    config.dohResolvers.clear();
    // Without a file of its own the run points into its data folder, so no configuration from
    // elsewhere on the machine is picked up.
    config.assetPath = o.configFile.value_or(folders.appSupportDir() + QStringLiteral("/no-configuration"));
    GeodataSettings geodata = GeodataSettings::builtIn();
    geodata.mirrorPrefixes.clear();
    geodata.cdnHosts.clear();
    geodata.hostingHost.clear();
    AppShellOptions options;
    // The options keep plain pointers to the folders, the colour scheme, the customer service and
    // the save dialog. All of them have to outlive the shell, and run() declares them before it.
    options.folders = &folders;
    options.enableFileLog = true;
    options.quit = std::move(quit);
    options.configSettings = config;
    options.clockProbeSites = QStringList();
    options.regionSettings = RegionDetectorSettings{};
    options.geodataSettings = geodata;
    options.colorScheme = &scheme;
    options.customerService = &fakes.customerService;
    // The core and its geodata never reach the user's home folder.
    options.core.controllerPort = o.controllerPort;
    options.core.mixedPort = o.mixedPort;
    options.core.homeDir = folders.appSupportDir() + QStringLiteral("/core-home");
    // Mirrors given for the run take the place of the cleared list. The arrow needs the settings
    // assigned a few lines above, so this has to stay below that.
    options.geodataSettings->mirrorPrefixes = o.geoMirrors;
    options.enableFileLog = o.fileLog;
    options.updateCertificates = certificatesFrom(o.caFiles);
    options.saveDialog = &fakes.saveDialog;
    options.log = logToStandardError;
    return options;
}

// The core's pre-start for a run signed out, with the connection's subscription or,
// before there is one, with none: the shell's exit stops it.
QCoro::Task<bool> startCore(ProxyService &proxy)
{
    // The subscription is copied out of the shared one, so moving it into the call leaves the
    // service's own untouched.
    const std::shared_ptr<const Subscription> current = proxy.currentSubscription();
    // Named: g++ 12 mishandles a temporary made inside co_await.
    Subscription subscription = current ? *current : Subscription::empty(QDateTime::currentDateTimeUtc());
    co_return co_await proxy.ensureCoreReady(std::move(subscription));
}

void printLine(const Json &line)
{
    // dump() without an indent writes no line breaks, and those inside texts are escaped, so the
    // result is a single line. The flush hands it to a reader at once, even through a pipe.
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
}

}  // namespace

QStringList &SnapshotRun::warnings()
{
    // A single list for the process: the message handler is a plain function with no object to put
    // its findings in. It is created on first use.
    static QStringList list;
    return list;
}

int SnapshotRun::run()
{
    const Options &o = m_options;
    // Installed before the shell is built, so warnings from its very first QML file count.
    qInstallMessageHandler(collectMessage);
    const LogFunction previousLog = setLogFunction(logToStandardError);

    // The data folder as tesmer-cli names it; else a fresh one, gone at exit.
    std::optional<QTemporaryDir> temporary;
    // Made just when no folder was given. It is declared before the shell's block and removed at
    // the return, when nothing uses its files any more.
    if (!o.dataDir)
        temporary.emplace();
    cli::DataFolders folders(o.dataDir ? *o.dataDir : temporary->path());
    // Has to come before the shell is built, because the shell reads its theme, language and
    // preferences from these stores.
    prepareStores(o, folders);

    // The scheme, the fakes and the host are declared outside the shell's block, since the shell
    // holds references to them until it is gone.
    FixedColorScheme scheme(o.systemDark);
    DesktopFakes fakes;
    fakes.customerService.setChatPageOpen(o.chatOpen);
    QuietHost host(fakes);
    fakes.saveDialog.answer = o.saveTo;
    fakes.launcher.setAnswer(o.launcher == LauncherAnswer::yes  ? RecordingUrlLauncher::Answer::opened
                             : o.launcher == LauncherAnswer::no ? RecordingUrlLauncher::Answer::refused
                                                                : RecordingUrlLauncher::Answer::throws);
    // Lives outside the shell's block, because it is printed after the shell has gone and may
    // still gain an error from a late warning.
    Json line;
    {
        // The quit callback does nothing: an application that asks to quit must not end the tool
        // before the grab and the line are made. run() asks for the exit itself.
        AppShell shell(host, shellOptions(o, folders, scheme, fakes, [](int) {}));
        // Every call reaches the application's own service as well, so its background client runs as in the
        // application; the recording one only counts.
        fakes.customerService.forwardTo(&shell.appCustomerService());
        shell.start();
        QElapsedTimer started;
        started.start();
        // All three have to hold: the start-up is finished, the window exists and it is visible.
        // The time-out is judged after the loop by the window alone.
        while (!(shell.isStartupFinished() && shell.mainWindow() && shell.mainWindow()->isVisible())
               && started.elapsed() < o.timeoutMs)
            runFor(20);
        QQuickWindow *window = shell.mainWindow();
        if (!window || !window->isVisible()) {
            line = Json::object();
            line["page"] = text(o.page);
            line["file"] = text(o.out);
            line["error"] = "the application did not show its window";
        } else {
            if (o.size) {
                // Limits equal to the size pin the window to it. They are set before the resize,
                // so that the limits the application chose cannot cut the wanted size.
                window->setMinimumSize(*o.size);
                window->setMaximumSize(*o.size);
                window->resize(*o.size);
            }
            // The pointer off the window: no row shows a hover.
            QCursor::setPos(0, 0);
            Session session(o, shell, *window, fakes);
            // Signed in, the home tab's load starts the core with the user's subscription, as in the
            // application; signed out no page starts it, so the tool does, before the page.
            const bool preStart = o.core && !o.connectFile && !session.credentialStored();
            // A chain in which the first failure sets the error and skips the rest: the core's
            // start for a signed-out run, the connection from a file, the way to the page, the
            // core's readiness. The steps run just when all that apply have passed. Whichever
            // branch is taken, the grab and the line below still follow.
            if (preStart && !cli::runToEnd(startCore(shell.proxyService()))) {
                session.error = QStringLiteral("the stand-in core did not start");
            } else if (const auto problem = o.connectFile ? cli::runToEnd(
                                                connectFromFile(shell.proxyService(), *o.connectFile, o.timeoutMs))
                                                          : std::nullopt) {
                session.error = *problem;
            } else if (const auto problem = session.reachPage()) {
                session.error = QStringLiteral("page ") + o.page + QStringLiteral(": ") + *problem;
            } else if (o.core && !session.waitForCore()) {
                session.error = QStringLiteral("the stand-in core did not start");
            } else {
                // The starting line for the steps: the window calls so far are marked and the
                // timer counts go back to zero. This has to come after reachPage(), whose taps and
                // pushes may cause some of both.
                fakes.windowCallsBeforePage = fakes.windowManager.calls().size();
                fakes.timersPaused = fakes.timersResumed = 0;
                session.shownAt = QDateTime::currentMSecsSinceEpoch();
                // Gets the same moment as shownAt, so the trail and the other times counted from
                // the showing agree.
                session.statusTrail.start(shell.proxyService(), session.shownAt);
                session.runSteps();
            }
            // The grab, with the real renderer, even after a failed step: it shows why.
            const QImage image = window->grabWindow();
            // The format is named outright, so the file is a PNG whatever its ending. A null image
            // is not saved at all.
            const bool written = !image.isNull() && image.save(o.out, "PNG");
            // An earlier error is kept: a failed step explains more than a missing file.
            if (!written && session.error.isEmpty())
                session.error = QStringLiteral("the grab could not be written to ") + o.out;
            line = session.line(written ? &image : nullptr);
        }
        // A connection of the run ends with it: the system proxy goes off, the core stops.
        if (o.connectFile)
            cli::runToEnd(shell.proxyService().disconnect());
        // Waits for the shell's own shutdown while the shell and its window still exist. The
        // session is already gone, so events from here on are not recorded.
        runToEnd(shell.requestExit(QStringLiteral("ui_snapshot")));
        // The service it forwards to belongs to the shell and dies at the end of this block, so
        // the link is cut first.
        fakes.customerService.forwardTo(nullptr);
    }
    // Looked at after the shell has gone, so that warnings from the closing count as well. All of
    // them go to standard error, but the line takes just the first, and not over an error it
    // already has.
    if (!warnings().isEmpty()) {
        for (const QString &w : warnings())
            std::fprintf(stderr, "%s\n", qPrintable(w));
        if (!line.contains("error"))
            line["error"] = text(QStringLiteral("QML warning: ") + warnings().first());
    }
    printLine(line);
    setLogFunction(previousLog);
    // The line's error key decides the exit code, so what is printed and what the caller sees
    // cannot disagree.
    return line.contains("error") ? 1 : 0;
}

}  // namespace tamsel::snapshot

#include "SnapshotRun.moc"
