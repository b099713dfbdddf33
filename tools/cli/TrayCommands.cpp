/*
 * Runs the tray service without the application's window, reports what it does as timed JSON lines
 * and takes commands on standard input. trayCommand checks the options and builds a ReloadSession
 * and a TrayRun, whose constructor puts plugin, locale, exit path and signals around the
 * TrayService. TrayRun::run initialises the services, readies or connects the core if asked, and
 * then serves commands until the exit path sets m_ended. New input and the end of the exit path
 * open the same gate, m_wake, on which that loop sleeps. makeCliApplication has to come first,
 * since the tray needs a QApplication.
 */
#include "cli/TrayCommands.h"

#include "SignalBridge.h"
#include "cli/CliAsync.h"
#include "cli/CliLog.h"
#include "cli/CliOptions.h"
#include "cli/ConfigCommands.h"
#include "cli/ConnectionStatePrinter.h"
#include "cli/InputLines.h"
#include "cli/ReloadSession.h"
#include "desktop/ExitCoordinator.h"
#include "desktop/PrivateTempFolder.h"
#include "desktop/QtTrayPlugin.h"
#include "desktop/RecordingTrayPlugin.h"
#include "desktop/TrayIconImages.h"
#include "desktop/TrayService.h"
#include "desktop/WindowsAdminStartup.h"
#include "l10n/LocaleProvider.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace tamsel::cli {

namespace {

const QString kUsage = QStringLiteral(
    "tesmer-cli tray (--sub FILE | --nodes FILE) --config APPCONFIG.json [--port N] [--controller-port N] "
    "[--prestart | --connect] [--locale CODE] [--tray-host] [--data DIR]");

// Lines on standard output, each with "t", the milliseconds since the start.
class EventOut {
public:
    // Time counts from construction, and trayCommand creates this object before it parses
    // anything, so "t" includes the set-up.
    EventOut() { m_elapsed.start(); }
    qint64 now() const { return m_elapsed.elapsed(); }
    // A caller may pass the moment a line is about when it writes it later, as the answer to
    // notify does. The members of the line are copied after "t", so a "t" among them would win.
    void write(const Json &line, std::optional<qint64> t = std::nullopt) const
    {
        Json out = Json::object();
        out["t"] = t.value_or(now());
        for (auto it = line.begin(); it != line.end(); ++it)
            out[it.key()] = it.value();
        writeJsonLine(out);
    }

private:
    QElapsedTimer m_elapsed;
};

// Pairs items with the real menu's actions by position and goes down into submenus. Without a list
// of actions there is no "text" field at all; with one that is too short the field is null: for
// three items and two actions, the third item has a null text. A difference between model and menu
// thus shows in the output.
Json itemsJson(const QList<TrayMenuItem> &items, const QList<QAction *> *actions)
{
    Json out = Json::array();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const TrayMenuItem &item = items[i];
        QAction *action = actions && i < actions->size() ? (*actions)[i] : nullptr;
        Json line = Json::object();
        line["id"] = toStd(item.id);
        line["kind"] = TrayMenuItem::kindName(item.kind);
        line["label"] = toStd(item.label);
        line["checked"] = item.checked ? Json(*item.checked) : Json(nullptr);
        line["enabled"] = item.enabled;
        if (actions)
            line["text"] = action ? Json(toStd(action->text())) : Json(nullptr);
        // Stays empty if the action has no submenu. The items below then still get a null "text",
        // because the recursive call receives a list, if an empty one.
        QList<QAction *> inner;
        if (action && action->menu())
            inner = action->menu()->actions();
        line["items"] = itemsJson(item.items, actions ? &inner : nullptr);
        out.push_back(std::move(line));
    }
    return out;
}

// Hands everything on to the real tray and reports it as event lines.
class ReportingTrayPlugin final : public TrayPlugin {
public:
    // Takes the inner tray's listener for itself and passes the events on through report(), so
    // whoever listens to this wrapper gets them. The callback captures this object, which
    // therefore must not move.
    ReportingTrayPlugin(TrayPlugin &inner, QtTrayPlugin *qt, const EventOut &out) : m_inner(inner), m_qt(qt), m_out(out)
    {
        m_inner.setListener([this](const TrayEvent &event) { report(event); });
    }

    // Only remembers the path; the line is written by setToolTip.
    void setIcon(const QString &path) override
    {
        m_icon = path;
        m_inner.setIcon(path);
    }
    // The service sets the tool tip right after the icon: one line for both.
    void setToolTip(const QString &text) override
    {
        m_inner.setToolTip(text);
        Json line = Json::object();
        line["event"] = "icon";
        // Told by the file name alone: any path that does not end in the grey icon's name counts
        // as "colour".
        line["state"] = m_icon.endsWith(u'/' + TrayIconImages::greyFileName()) ? "grey" : "colour";
        line["path"] = toStd(m_icon);
        line["toolTip"] = toStd(text);
        m_out.write(line);
    }
    void setContextMenu(const QList<TrayMenuItem> &items) override
    {
        // The inner tray goes first, so that latestMenu() below is already the menu made from
        // these items.
        m_inner.setContextMenu(items);
        Json line = Json::object();
        line["event"] = "menu";
        // Only the real tray has actions to read texts from; with the recording one the line has
        // neither "text" nor "held".
        if (m_qt) {
            // The texts of the menu the tray shows once an open one has closed.
            const QList<QAction *> actions = m_qt->latestMenu()->actions();
            line["items"] = itemsJson(items, &actions);
            line["held"] = m_qt->hasHeldMenu();
        } else {
            line["items"] = itemsJson(items, nullptr);
        }
        m_out.write(line);
    }
    void popUpContextMenu() override
    {
        m_inner.popUpContextMenu();
        m_out.write(Json{{"event", "popup"}});
    }
    bool isIconShown() const override { return m_inner.isIconShown(); }

private:
    TrayPlugin &m_inner;
    QtTrayPlugin *m_qt;
    const EventOut &m_out;
    QString m_icon;
};

// What the run was asked to do. The input is required here, and trayCommand lets at most one of
// prestart and connect be set.
struct TrayPlan {
    SubscriptionInput input;
    bool prestart = false;
    bool connect = false;
    std::optional<QString> locale;
    bool trayHost = false;
};

// The default is success, so a command only has to touch it when it fails or needs its own time.
struct CommandOutcome {
    bool ok = true;
    QString error;
    // When set, it becomes the "t" of the answer in place of the time of writing; notify uses it.
    std::optional<qint64> t;
};

// Owns the tray and all that surrounds it for one run. Many of its callbacks capture this object,
// so it stays in the place where it was built.
class TrayRun {
public:
    TrayRun(ReloadSession &session, TrayPlan plan, const EventOut &out)
        : m_session(session), m_connection(session.connection), m_plan(std::move(plan)), m_out(out),
          m_qt(m_plan.trayHost ? std::make_unique<QtTrayPlugin>() : nullptr),
          m_recording(m_plan.trayHost ? nullptr : std::make_unique<RecordingTrayPlugin>()),
          m_plugin(m_qt ? static_cast<TrayPlugin &>(*m_qt) : *m_recording, m_qt.get(), out),
          m_icons(PrivateTempFolder(PrivateTempFolder::locateFromEnvironment(m_connection.core.data))),
          m_autoStart(m_connection.core.commands,
                      PrivateTempFolder(PrivateTempFolder::locateFromEnvironment(m_connection.core.data)),
                      QStringLiteral("Tamsel"), QCoreApplication::applicationFilePath()),
          m_locale(m_connection.core.storage, [this] { return m_connection.core.config.configOrDefault()->i18n(); }),
          m_printer(
              m_connection,
              [this](Json &state) {
                  // Asked anew for each line, so the pid follows a core that was restarted; null
                  // means no process.
                  const std::optional<qint64> pid = m_connection.core.service.pid();
                  state["corePid"] = pid ? Json(*pid) : Json(nullptr);
              },
              [this](const Json &line) { m_out.write(line); }),
          m_exit({{},
                  [this] { return cleanUp(); },
                  [] { std::fflush(stdout); },
                  [this](int code) {
                      // Code and flag are set before the gate opens, so the loop finds both when
                      // it wakes. m_wake is declared after m_exit, which does no harm, as this
                      // runs only once an exit has been requested.
                      m_code = code;
                      m_ended = true;
                      m_wake->open();
                  }}),
          m_wake(std::make_shared<OneShotGate>(m_connection.core.clock)), m_input([wake = m_wake] { wake->open(); }),
          m_signals({SIGTERM, SIGINT, SIGHUP}),
          m_tray({m_connection.core.clock, m_connection.proxy, m_plugin, m_icons, m_autoStart,
                  [this]() -> const S & { return m_locale.strings(); },
                  [this]() -> QCoro::Task<> {
                      // With no window to show, the request itself becomes an event line.
                      m_out.write(Json{{"event", "window"}, {"action", "show"}});
                      co_return;
                  },
                  [this] { return m_session.reloader.reload(); },
                  // No view tree here.
                  [] { return false; }, [this](QString reason) { return m_exit.requestExit(std::move(reason)); },
                  [this] {
                      // The exit path hangs: the last line, then the process ends.
                      Json line = Json::object();
                      line["event"] = "exit";
                      line["code"] = 0;
                      m_out.write(line);
                      // _Exit runs no destructors and flushes no streams, so the line just written
                      // would be lost in the buffer without this.
                      std::fflush(stdout);
                      std::_Exit(0);
                  }})
    {
        // A slot cannot suspend, so the request runs detached and its failure is only logged. With
        // m_tray as context, the connection ends together with the tray.
        QObject::connect(&m_signals, &tesmer::SignalBridge::received, &m_tray, [this](int) {
            runDetached(m_exit.requestExit(QStringLiteral("signal")), QStringLiteral("[Tray] 退出失败: "));
        });
    }

    QCoro::Task<int> run()
    {
        ProxyService &proxy = m_connection.proxy;
        // Secret and subscription text are in place before the proxy service is initialised.
        m_connection.core.applySecret();
        m_connection.subscriptionText = m_plan.input.text;
        co_await proxy.init();
        co_await m_locale.init();
        // After init, so that the option overrides the language init settled on.
        if (m_plan.locale)
            co_await m_locale.setLocale(*m_plan.locale);
        // The start's line, then one per change.
        m_printer.print(true);
        QObject::connect(&proxy, &ProxyService::changed, &m_tray, [this] { m_printer.print(false); });
        // Not awaited, so the core's start below does not wait for the tray; a failure is logged
        // and the run goes on.
        runDetached(m_tray.init(), QStringLiteral("[Main] 托盘服务初始化失败: "));
        if (m_plan.prestart || m_plan.connect) {
            const Subscription subscription = m_plan.input.subscription;
            // Named tasks: g++ 12 loses the frame of a task awaited inside a condition.
            bool ready = false;
            if (m_plan.connect) {
                auto connecting = proxy.connect(subscription);
                ready = co_await std::move(connecting);
            } else {
                auto preparing = proxy.ensureCoreReady(subscription);
                ready = co_await std::move(preparing);
            }
            // Other than in the reload command, a failed start does not end the run: the tray
            // stays up and goes on taking commands.
            if (!ready)
                appLog(m_plan.connect ? QStringLiteral("[Tray] 连接失败") : QStringLiteral("[Tray] 内核未就绪"));
            // As the home screen does after it loaded a subscription.
            co_await m_tray.refreshNodes();
        }
        // Takes one command at a time and finishes it before reading the next. Only when no line
        // is waiting does it look at the end of input, and only then does it sleep.
        while (!m_ended) {
            if (std::optional<QByteArray> line = m_input.next()) {
                // Drops the carriage return of a CRLF line and the blanks around the text; a line
                // with nothing left gets no answer.
                const QString text = QString::fromUtf8(*line).remove(QLatin1Char('\r')).trimmed();
                if (text.isEmpty())
                    continue;
                const CommandOutcome outcome = co_await runCommand(text);
                // Each command that is not blank is answered with one such line, written after the
                // events it caused directly; "error" is there only on failure.
                Json out = Json::object();
                out["event"] = "command";
                out["command"] = toStd(text);
                out["ok"] = outcome.ok;
                if (!outcome.ok)
                    out["error"] = toStd(outcome.error);
                m_out.write(out, outcome.t);
                continue;
            }
            // The second test keeps an exit already under way, from a signal or an earlier pass,
            // from being requested again. The loop then falls through to the wait until m_ended is
            // set.
            if (m_input.ended() && !m_exit.isExiting()) {
                runDetached(m_exit.requestExit(QStringLiteral("end of input")), QStringLiteral("[Tray] 退出失败: "));
                continue;
            }
            // Closed first, because a gate still open from an earlier line would let the loop run
            // round without resting.
            m_wake->close();
            co_await m_wake->wait(std::chrono::hours(24));
        }
        co_return m_code;
    }

private:
    // Splits at the first blank: "grab a.png x" gives the verb "grab" and the rest "a.png x".
    // Errors thrown by a command are caught and turned into a failed outcome, so one bad command
    // does not end the run.
    QCoro::Task<CommandOutcome> runCommand(QString line)
    {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString verb = space < 0 ? line : line.left(space);
        const QString rest = space < 0 ? QString() : line.mid(space + 1).trimmed();
        CommandOutcome outcome;
        QString failure;
        try {
            if (verb == QLatin1String("click")) {
                // Looked up in the menu as it is now, so the id of an item that has gone is
                // answered with an error and never reaches the service.
                if (rest.isEmpty() || !TrayMenuModel::find(m_tray.menu(), rest)) {
                    outcome = {false, QStringLiteral("no such menu item: ") + rest, {}};
                } else {
                    // Named events and tasks: g++ 12 destroys a temporary in a co_await expression twice.
                    const TrayEvent click{TrayEvent::Kind::menuClick, rest};
                    auto clicking = m_tray.onTrayEvent(click);
                    co_await std::move(clicking);
                }
            } else if (verb == QLatin1String("left-click") || verb == QLatin1String("right-click")) {
                // A click is sent as a press and then a release, each awaited, so the service sees
                // them in the order of a real mouse.
                const bool left = verb == QLatin1String("left-click");
                const TrayEvent press{left ? TrayEvent::Kind::leftDown : TrayEvent::Kind::rightDown, {}};
                const TrayEvent release{left ? TrayEvent::Kind::leftUp : TrayEvent::Kind::rightUp, {}};
                auto pressing = m_tray.onTrayEvent(press);
                co_await std::move(pressing);
                auto releasing = m_tray.onTrayEvent(release);
                co_await std::move(releasing);
            } else if (verb == QLatin1String("locale")) {
                if (rest.isEmpty()) {
                    outcome = {false, QStringLiteral("locale takes a CODE"), {}};
                } else {
                    co_await m_locale.setLocale(rest);
                    // As the locale provider asks the tray after a change.
                    co_await m_tray.rebuildMenu();
                }
            } else if (verb == QLatin1String("notify")) {
                // Both numbers are required: "notify 3" has one word, so neither flag is set and
                // the command is refused. "notify 3 100" emits the signal three times with two
                // pauses of 100 ms, about 200 ms in all.
                const QStringList words = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                bool countOk = false;
                bool gapOk = false;
                const int count = words.size() == 2 ? words[0].toInt(&countOk) : 0;
                const int gap = words.size() == 2 ? words[1].toInt(&gapOk) : 0;
                if (!countOk || !gapOk || count < 1 || count > 10000 || gap < 0 || gap > 60000) {
                    outcome = {false, QStringLiteral("notify takes N (1-10000) and MS (0-60000)"), {}};
                } else {
                    for (int i = 0; i < count; ++i) {
                        // Pauses lie between the signals, not before the first.
                        if (i > 0)
                            co_await m_connection.core.clock.sleep(Millis(gap));
                        // Overwritten on each round and taken before the signal, so the answer
                        // carries the moment of the last emission. It can therefore be earlier
                        // than the "t" of lines printed before it, which shows how long the tray
                        // took to react.
                        outcome.t = m_out.now();
                        emit m_connection.proxy.changed();
                    }
                }
            } else if (verb == QLatin1String("state")) {
                m_printer.print(true);
            } else if (verb == QLatin1String("grab")) {
                outcome = grab(rest);
            } else if (verb == QLatin1String("menu-state")) {
                outcome = menuState();
            } else if (verb == QLatin1String("close-menu")) {
                outcome = closeMenu();
            } else if (verb == QLatin1String("quit")) {
                // Awaited here, so the answer to quit is written after requestExit has returned
                // and before the final exit line.
                auto exiting = m_exit.requestExit(QStringLiteral("quit"));
                co_await std::move(exiting);
            } else {
                outcome = {false, QStringLiteral("unknown command: ") + verb, {}};
            }
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        // Replaces the whole outcome, including a time notify may have set, so a failure is
        // stamped when its answer is written.
        if (!failure.isEmpty())
            outcome = {false, failure, {}};
        co_return outcome;
    }

    // Needs the real tray, as the recording one draws nothing. The words are split at blanks, so a
    // file name cannot contain one: "grab my menu.png" means the file "my" and the submenu
    // "menu.png".
    CommandOutcome grab(const QString &rest) const
    {
        if (!m_qt)
            return {false, QStringLiteral("grab needs --tray-host"), {}};
        const QStringList words = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty() || words.size() > 2)
            return {false, QStringLiteral("grab takes FILE [ID]"), {}};
        const std::optional<QImage> image = m_qt->grab(words.size() == 2 ? words[1] : QString());
        if (!image)
            return {false, QStringLiteral("no such submenu: ") + words.value(1), {}};
        // Saved as PNG whatever the file's suffix says.
        if (!image->save(words[0], "PNG"))
            return {false, QStringLiteral("cannot write ") + words[0], {}};
        return {};
    }

    // The menu the tray shows: whether it is open, whether a newer one waits, its texts.
    CommandOutcome menuState() const
    {
        if (!m_qt)
            return {false, QStringLiteral("menu-state needs --tray-host"), {}};
        Json texts = Json::array();
        // Reads menu(), not latestMenu(): while an open menu holds back a newer one, these are the
        // texts still on the screen. The event line comes before the command's own answer.
        for (const QAction *action : m_qt->menu()->actions())
            texts.push_back(toStd(action->text()));
        Json line = Json::object();
        line["event"] = "menu-state";
        line["open"] = m_qt->isMenuOpen();
        line["held"] = m_qt->hasHeldMenu();
        line["texts"] = texts;
        m_out.write(line);
        return {};
    }

    // As Escape closes it; a menu that waited takes its place.
    CommandOutcome closeMenu() const
    {
        if (!m_qt)
            return {false, QStringLiteral("close-menu needs --tray-host"), {}};
        m_qt->menu()->hide();
        // Calls queued for the plugin, such as those that hiding the menu may post, are delivered
        // at once, so the next command already meets their result.
        QCoreApplication::sendPostedEvents(m_qt.get(), QEvent::MetaCall);
        return {};
    }

    // Leaves the system proxy off and no core of this run behind.
    QCoro::Task<> cleanUp()
    {
        ProxyService &proxy = m_connection.proxy;
        // A stopped or failed proxy is not disconnected again. The core is stopped last and in
        // each case, because --prestart can leave one running without a connection.
        const ProxyState status = proxy.state().status().state();
        if (status != ProxyState::stopped && status != ProxyState::error)
            co_await proxy.disconnect();
        co_await m_connection.systemProxy.disable();
        co_await m_connection.core.controller.stop();
        co_await m_connection.core.service.stopProcess();
    }

    ReloadSession &m_session;
    ConnectionSession &m_connection;
    TrayPlan m_plan;
    const EventOut &m_out;
    // Exactly one of this and m_recording is set, for the whole run; m_plugin wraps it and is
    // declared after both, so it goes before they do.
    std::unique_ptr<QtTrayPlugin> m_qt;
    std::unique_ptr<RecordingTrayPlugin> m_recording;
    ReportingTrayPlugin m_plugin;
    TrayIconImages m_icons;
    WindowsAdminStartup m_autoStart;
    LocaleProvider m_locale;
    ConnectionStatePrinter m_printer;
    ExitCoordinator m_exit;
    // Holds the exit path's result once m_ended is true.
    int m_code = 0;
    bool m_ended = false;
    // Shared with the input reader's callback, which keeps the gate alive through its own copy.
    std::shared_ptr<OneShotGate> m_wake;
    InputLines m_input;
    tesmer::SignalBridge m_signals;
    // Built last, since it takes references to most members above, and so destroyed first, which
    // also ends the connections that use it as context.
    TrayService m_tray;
};

// The closing line of the output, also when there is no tray host, so a reader can tell a finished
// run from a broken one.
void writeExit(const EventOut &out, int code)
{
    Json line = Json::object();
    line["event"] = "exit";
    line["code"] = code;
    out.write(line);
}

int trayCommand(const QStringList &args)
{
    const EventOut out;
    QList<OptionSpec> specs = connectionSessionOptions();
    specs << OptionSpec{{QStringLiteral("--port")}}
          << OptionSpec{{QStringLiteral("--prestart")}, OptionSpec::Arity::flag}
          << OptionSpec{{QStringLiteral("--connect")}, OptionSpec::Arity::flag}
          << OptionSpec{{QStringLiteral("--locale")}}
          << OptionSpec{{QStringLiteral("--tray-host")}, OptionSpec::Arity::flag};
    const CliOptions options = CliOptions::parse(args, specs, kUsage);
    options.expectPositional(0, 0);
    CoreSession::Options sessionOptions = connectionCoreOptions(options);
    if (!sessionOptions.appConfigPath)
        throw CliError(QStringLiteral("--config APPCONFIG.json is required; usage: ") + kUsage);
    // This run's mixed port in place of the stored choice.
    sessionOptions.mixedPort = options.intValue(QStringLiteral("--port"), 1, 65535);

    TrayPlan plan;
    plan.prestart = options.has(QStringLiteral("--prestart"));
    plan.connect = options.has(QStringLiteral("--connect"));
    // The two are different starts of the same core, and run() would silently prefer --connect.
    if (plan.prestart && plan.connect)
        throw CliError(QStringLiteral("give at most one of --prestart and --connect; usage: ") + kUsage);
    plan.locale = options.value(QStringLiteral("--locale"));
    if (plan.locale && plan.locale->trimmed().isEmpty())
        throw CliError(QStringLiteral("--locale takes a CODE; usage: ") + kUsage);
    plan.trayHost = options.has(QStringLiteral("--tray-host"));
    plan.input = subscriptionInputOf(options, kUsage);
    // Read once here, so that a bad file is refused before anything starts.
    {
        AppConfigService probe;
        loadConfigFile(*sessionOptions.appConfigPath, probe);
    }
    // Which application class exists was decided in makeCliApplication from the raw arguments. A
    // plain QCoreApplication gives null here, and building menus on it would fail.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw std::runtime_error("the tray needs the widgets application");
    // Asked before the session is built, so a display without a tray ends with code 1 and no
    // service started.
    if (plan.trayHost && !QtTrayPlugin::isAvailable()) {
        writeErr(QStringLiteral("no tray host answers on this display\n"));
        writeExit(out, 1);
        return 1;
    }

    const LogToStandardError logs;
    ReloadSession session(sessionOptions, RegionDetectorSettings::builtIn());
    // Declared after the session and the log redirection, so both are still there while it is
    // taken down.
    TrayRun run(session, std::move(plan), out);
    const int code = runToEnd(run.run());
    writeExit(out, code);
    return code;
}

}  // namespace

QList<CliCommand> trayCommands()
{
    return {
        {{QStringLiteral("tray")},
         QStringLiteral("(--sub FILE | --nodes FILE) --config APPCONFIG.json [--port N] [--controller-port N] "
                        "[--prestart | --connect] [--locale CODE] [--tray-host] [--data DIR]"),
         QStringLiteral(
             "run the tray service over the stand-in core (the system's tray with --tray-host), print its "
             "menus, icons, states and window requests as JSON events, take commands on standard input "
             "(click ID, left-click, right-click, locale CODE, notify N MS, state, grab FILE [ID], menu-state, "
             "close-menu, quit)"),
         trayCommand},
    };
}

// Looks at the raw arguments, because the application object has to exist before the options are
// parsed. "tray --connect" gets a QApplication, while "tray icons" and the other commands get a
// plain QCoreApplication. argc stays a reference, since Qt keeps it and may change it.
std::unique_ptr<QCoreApplication> makeCliApplication(int &argc, char **argv)
{
    const bool tray =
        argc >= 2 && std::strcmp(argv[1], "tray") == 0 && !(argc >= 3 && std::strcmp(argv[2], "icons") == 0);
    if (!tray)
        return std::make_unique<QCoreApplication>(argc, argv);
    // Has to be known before the object is made, as Qt picks its platform plugin while
    // constructing it. A QT_QPA_PLATFORM set by the caller is kept.
    bool trayHost = false;
    for (int i = 2; i < argc; ++i)
        trayHost = trayHost || std::strcmp(argv[i], "--tray-host") == 0;
    // Without a tray host the run needs no display.
    if (!trayHost && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace tamsel::cli
