/*
 * Composes the desktop application in one object and drives its start-up and exit. Constructing
 * AppShell builds Impl, whose members are the services, joined by references to what already
 * exists and by lambdas for what is built later. start() launches the sequence once, and the
 * sequence calls back into Impl's step methods, which create the engine and splash, compile the
 * root view and show the main window. The exit coordinator gets callbacks that switch the proxy
 * off, flush the log and quit. The destructor ends background work before it drops the views and
 * then the services.
 */
#include "startup/AppEntry.h"

#include "screens/UserProvider.h"
#include "screens/account/AccountPagesContext.h"
#include "screens/account/AccountScreenContext.h"
#include "screens/account/notices/NoticeContext.h"
#include "screens/account/options/OptionsScreenContext.h"
#include "screens/auth/AuthScreenContext.h"
#include "screens/main/MainScreenContext.h"
#include "screens/shop/ShopContext.h"
#include "screens/support/SupportScreenContext.h"
#include "screens/support/chat/ChatScreenContext.h"
#include "screens/support/chat/ImageViewerState.h"
#include "screens/support/tickets/TicketScreenContext.h"
#include "screens/support/web/CustomPageState.h"
#include "screens/support/web/WebEngineCookies.h"
#include "shell/QmlModule.h"
#include "support/AppCustomerService.h"
#include "support/CustomerService.h"

#include "config/AppConfigService.h"
#include "config/RemoteConfigLoader.h"
#include "config/TimeCheckService.h"
#include "config/VersionService.h"
#include "connection/AppDelayTestSettings.h"
#include "connection/ClashConnectionConfig.h"
#include "connection/ConnectionFlags.h"
#include "connection/ConnectionPeers.h"
#include "connection/CountryMatcher.h"
#include "connection/NativeTcpPing.h"
#include "connection/NetworkInterfaceUtils.h"
#include "connection/ProxyService.h"
#include "connection/RulesReloadScheduler.h"
#include "connection/SystemProxyService.h"
#include "connection/TokenConnectAccount.h"
#include "core/ClashConfigService.h"
#include "core/ConfigReloadHelper.h"
#include "core/ControllerSecret.h"
#include "core/CoreController.h"
#include "core/CoreErrorBus.h"
#include "core/CoreExecutable.h"
#include "core/CorePorts.h"
#include "core/CustomRulesService.h"
#include "core/DirectTemplateFetcher.h"
#include "core/MihomoCoreService.h"
#include "core/ProxyPortService.h"
#include "crypto/AesUtil.h"
#include "crypto/VorlaCrypto.h"
#include "desktop/ExitCoordinator.h"
#include "desktop/PausableTimers.h"
#include "desktop/PrivateTempFolder.h"
#include "desktop/QtTrayPlugin.h"
#include "desktop/QtWindowManager.h"
#include "desktop/RecordingTrayPlugin.h"
#include "desktop/TrayIconImages.h"
#include "desktop/TrayService.h"
#include "desktop/WindowActions.h"
#include "desktop/WindowExtChannel.h"
#include "desktop/WindowService.h"
#include "desktop/WindowServiceHost.h"
#include "desktop/WindowsAdminStartup.h"
#include "l10n/LanguageListModel.h"
#include "l10n/LocaleProvider.h"
#include "l10n/Texts.h"
#include "logging/CrashReporter.h"
#include "logging/LogService.h"
#include "net/ApiEndpointManager.h"
#include "net/ConfiguredNetworkSource.h"
#include "net/DeviceInfoSource.h"
#include "net/HttpClient.h"
#include "net/UserAgentService.h"
#include "platform/AppFolders.h"
#include "platform/Clipboard.h"
#include "platform/HandledMethodChannel.h"
#include "platform/PlatformCredentialStore.h"
#include "platform/PreferenceStore.h"
#include "platform/ShareSheet.h"
#include "platform/SystemCommands.h"
#include "platform/UnhandledMethodChannel.h"
#include "platform/UrlLauncher.h"
#include "platform/WindowExtEvents.h"
#include "platform/WindowManager.h"
#include "shell/AppRootState.h"
#include "shell/FrameNotifier.h"
#include "shell/GuardedZone.h"
#include "shell/HttpImageCache.h"
#include "shell/Navigator.h"
#include "shell/NetworkImageProvider.h"
#include "shell/QmlUiHost.h"
#include "shell/ShellContext.h"
#include "shell/StartupServices.h"
#include "shell/Toasts.h"
#include "startup/AppConfigStartup.h"
#include "startup/AppConnectionStartup.h"
#include "startup/AppCoreStartup.h"
#include "startup/AppDesktopStartup.h"
#include "startup/AppPanelStack.h"
#include "startup/AppReloadTargets.h"
#include "startup/AppSettingsPages.h"
#include "startup/AppThemeStartup.h"
#include "startup/ErrorHooks.h"
#include "startup/GuardedApplication.h"
#include "startup/SplashWindow.h"
#include "startup/StartupSequence.h"
#include "startup/TimeClockCheck.h"
#include "startup/VersionUpdateCheck.h"
#include "storage/NoticeStorage.h"
#include "storage/SecureStorage.h"
#include "storage/TokenService.h"
#include "theme/AppFonts.h"
#include "theme/PaletteColorScheme.h"
#include "theme/Theme.h"
#include "theme/ThemeProvider.h"
#include "theme/VorlaTheme.h"
#include "util/Async.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QApplication>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>

#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace tamsel {

namespace {

// A picture that takes longer than this is shown as failed.
HttpClientSettings imageClientSettings()
{
    HttpClientSettings settings;
    // Both values are in milliseconds: 10 s for connecting within 30 s in total, so a connection
    // made after 2 s leaves up to 28 s for the picture.
    settings.connectTimeout = Millis(10000);
    settings.totalTimeout = Millis(30000);
    return settings;
}

StandardAppFolders &standardFolders()
{
    // Built at the first call and kept until the process ends, so the reference that Impl stores
    // stays valid through its whole destructor.
    static StandardAppFolders folders;
    return folders;
}

// Joins the component's errors, one per line, into a single exception. The fallback text is used
// when the component lists none, so the exception always has something to say about its source.
[[noreturn]] void throwErrors(const QQmlComponent &component, const QString &fallback)
{
    QStringList errors;
    for (const auto &e : component.errors())
        errors << e.toString();
    if (errors.isEmpty())
        errors << fallback;
    throw std::runtime_error(errors.join(u'\n').toStdString());
}

// Creates the component's root object and insists that it is a window. A component with errors, a
// failed creation and a root of another type all end in an exception, so a caller that gets a
// result has a window it owns.
std::unique_ptr<QQuickWindow> createWindow(QQmlComponent &component)
{
    if (component.isError())
        throwErrors(component, component.url().toString());
    // Owned from the start, so a root object that is no window is deleted when throwErrors
    // unwinds. A null from create() takes the same path, because the cast of null is null.
    std::unique_ptr<QObject> object(component.create());
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    if (!window)
        throwErrors(component, component.url().toString() + QStringLiteral(" is no window"));
    // Ownership passes to the returned pointer, which names the same object; without the release
    // it would be deleted twice.
    object.release();
    return std::unique_ptr<QQuickWindow>(window);
}

// The timers that stop while the window is in the tray are the connection's.
class ProxyServiceTimers final : public PausableTimers {
public:
    // Keeps a reference only. In Impl the proxy service is declared before these timers and so is
    // destroyed after them.
    explicit ProxyServiceTimers(ProxyService &proxy) : m_proxy(proxy) {}
    void pauseTimers() override { m_proxy.pauseTimers(); }
    void resumeTimers() override { m_proxy.resumeTimers(); }

private:
    ProxyService &m_proxy;
};

// Starts from the standard ports and changes the controller port only when the options carry one.
// An unset option therefore gives exactly CorePorts::standard().
CorePorts corePortsOf(const AppCoreSettings &core)
{
    const CorePorts standard = CorePorts::standard();
    return core.controllerPort ? standard.withControllerPort(*core.controllerPort) : standard;
}

// The geodata files live in the core's home folder.
GeodataSettings geodataSettingsOf(const AppShellOptions &options)
{
    GeodataSettings settings = options.geodataSettings.value_or(GeodataSettings::builtIn());
    // A folder set in the given settings wins; only an empty one is filled from the core's
    // options. With homeDir "/a" in the settings and "/b" in the core options the result is "/a",
    // and with an empty first value it is "/b".
    if (settings.homeDir.isEmpty())
        settings.homeDir = options.core.homeDir;
    return settings;
}

// The system's tray when a tray host answers; one that only keeps what it is given otherwise.
// A real window waits for a tray host that starts later; a driven one has its fake.
std::unique_ptr<TrayPlugin> makeTrayPlugin(bool realWindow)
{
    // Qt's tray icon needs a QApplication, so a plain QCoreApplication gets the recording plugin
    // whatever the desktop offers. With a QApplication but no tray host yet, a real window still
    // gets the Qt plugin if a host can appear later, while a driven window gets the recording one.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())
        && (QtTrayPlugin::isAvailable() || (realWindow && QtTrayPlugin::canAppearLater())))
        return std::make_unique<QtTrayPlugin>();
    return std::make_unique<RecordingTrayPlugin>();
}

// The configuration notice's contact button opens customer service.
class SupportNoticeActions final : public ConfigNoticeActions {
public:
    explicit SupportNoticeActions(CustomerService &service) : m_service(service) {}
    // The notice button expects no result, so the coroutine is started on its own and the call
    // returns without waiting for customer service to open.
    void contactSupport() override { runDetached(m_service.open(), QStringLiteral("[CustomerService] 打开失败: ")); }

private:
    CustomerService &m_service;
};

// Makes a default object only when the host brought none. The argument is tested for null and not
// used otherwise, which is why an untyped pointer is enough. Each call is paired with a reference
// member that picks the host's object or this one.
template<typename T>
std::unique_ptr<T> unlessGiven(const void *given)
{
    return given ? nullptr : std::make_unique<T>();
}

}  // namespace

// Members are built in the order of their declaration below, not in the order of the initialiser
// list, and are destroyed in reverse. Something passed by reference and used during construction
// must therefore be declared earlier. A lambda that captures this may name a later member, as
// connectionConfig does with panel, provided it is not called until that member exists.
struct AppShell::Impl final : StartupSteps {
    // The parameters host and options have the same names as the members, and options has been
    // moved from after the second initialiser. That is why the rest of the list reads
    // this->options, and why lambdas go through this->host: the plain name would mean the
    // parameter.
    Impl(AppHost &host, AppShellOptions options)
        : host(host), options(std::move(options)), platform(host.platformServices()),
          ownWindowManager(unlessGiven<QtWindowManager>(platform.windowManager)),
          ownWindowExt(unlessGiven<WindowExtEvents>(platform.windowExt)),
          ownUrlLauncher(unlessGiven<DesktopUrlLauncher>(platform.urlLauncher)),
          ownClipboard(unlessGiven<SystemClipboard>(platform.clipboard)),
          windowManager(platform.windowManager ? *platform.windowManager : *ownWindowManager),
          windowExtEvents(platform.windowExt ? *platform.windowExt : *ownWindowExt),
          urlLauncher(platform.urlLauncher ? *platform.urlLauncher : *ownUrlLauncher),
          clipboard(platform.clipboard ? *platform.clipboard : *ownClipboard),
          ownShareSheet(platform.shareSheet ? nullptr : std::make_unique<ClipboardShareSheet>(clipboard)),
          shareSheet(platform.shareSheet ? *platform.shareSheet : *ownShareSheet),
          folders(this->options.folders ? *this->options.folders : standardFolders()), crashReporter(folders),
          logService(folders, clock), hooks(crashReporter, [this] { logService.flush(); }),
          storage(folders, platformStore),
          preferences(folders.appSupportDir() + u'/' + SettingsPreferenceStore::defaultFileName()),
          configStartup(config), tokens(storage, preferences, config), networkConfig(config),
          userAgent(networkConfig, device, builtInPackageVersion().version),
          endpoints(clock, storage, networkConfig, userAgent),
          loader(
              clock, this->options.configSettings.value_or(RemoteConfigSettings::builtIn()),
              [this] { return config.configOrDefault()->dns(); }, [this] { return userAgent.userAgent(); }),
          versions(clock, config), updateCheck(versions),
          timeCheck(
              clock, [this] { return userAgent.userAgent(); },
              this->options.clockProbeSites.value_or(TimeCheckService::defaultProbeSites())),
          clockCheck(timeCheck), locale(storage, [this] { return config.configOrDefault()->i18n(); }),
          themeProvider(storage, currentTheme),
          themeView(currentTheme, this->options.colorScheme ? *this->options.colorScheme : systemScheme,
                    &themeProvider),
          themeStartup(themeProvider, themeView),
          commands(clock, StandinSystemCommands::stateDirFor(folders.appSupportDir())),
          proxyPorts(storage, CorePorts::standard().mixedPortDefault, [this] { return config.isPreProxyActive(); }),
          systemProxy(commands, proxyPorts), corePorts(corePortsOf(this->options.core)),
          coreExecutable(QCoreApplication::applicationDirPath(), folders.appSupportDir()),
          coreService({clock, commands, coreExecutable, coreSecret, coreErrors, crypto, corePorts}),
          coreController({coreService, clock, coreSecret, this->options.core.homeDir}), mixedPort(proxyPorts),
          templateFetcher(HttpClient::create(clock, HttpRoute::direct(), {}, {})),
          customRules(storage, HttpClient::create(clock, HttpRoute::direct(), {}, {}),
                      [this] { return userAgent.userAgent(); }),
          generator(config, templateFetcher, mixedPort, corePorts.controllerPort, coreSecret, customRules),
          connectionConfig({generator, config, corePorts, proxyPorts,
                            [this] { return panel.subscriptions.cachedConfig(); },
                            [this] { return userAgent.userAgent(); }}),
          connectAccount(tokens), delaySettings(config),
          pingChannel(makeMethodChannel(NativeTcpPing::kChannelName, platform.handler(NativeTcpPing::kChannelName))),
          proxyService({clock,
                        coreController,
                        storage,
                        systemProxy,
                        proxyPorts,
                        connectAccount,
                        noPreProxy,
                        connectionConfig,
                        crypto,
                        corePorts,
                        coreSecret,
                        delaySettings,
                        *pingChannel,
                        connectionFlags,
                        this->options.core.homeDir,
                        {},
                        [this]() -> QCoro::Task<> { co_await customRules.init(); }}),
          region(clock, preferences,
                 HttpClient::create(clock, HttpRoute::direct(), {}, [this] { return userAgent.userAgent(); }),
                 userAgent, this->options.regionSettings.value_or(RegionDetectorSettings::builtIn())),
          geodataRegion(region), geodata(
                                     clock, preferences, geodataRegion, [this] { return userAgent.userAgent(); },
                                     geodataSettingsOf(this->options)),
          coreStartup(coreController, proxyPorts, geodata),
          connectionStartup(systemProxy, proxyService, storage, connectionFlags, region),
          appCustomerService({clock, config, storage, navigator,
                              [this] { return panel.registry.planApi().fetchPlans(); },
                              [this] { return themeView.isDark(); }, QString::fromUtf8(build::kCrispEmbedUrl), &folders,
                              [this] { return userAgent.userAgent(); }}),
          customerService(this->options.customerService ? *this->options.customerService : appCustomerService),
          proxyState(proxyService), proxyCleanup(proxyService),
          panel({clock, config, storage, tokens, networkConfig, userAgent, endpoints, proxyState, mixedPort,
                 proxyCleanup, customerService, [this]() -> const S & { return locale.strings(); },
                 [this] {
                     // Before a view has given the navigator its context there is nothing to
                     // navigate. The false result tells the caller that the user was not taken to
                     // the login page.
                     if (!navigator.hasContext())
                         return false;
                     navigator.replaceAll(QStringLiteral("/login"));
                     return true;
                 },
                 proxyService.state(), connectionFlags, [this] { return region.currentRegion(); }}),
          windowService(windowManager, [this](const QString &event) { this->host.testEvent(event); }),
          windowExt(windowExtEvents), timers(proxyService),
          windowHost({clock, windowService, windowManager, timers, windowExt, [this] { return disableSystemProxy(); },
                      [this] { return stopCore(); }, [this] { this->host.switchSystemProxyOff(); },
                      [this](const QString &event) { this->host.testEvent(event); }}),
          windowActions(windowManager, windowService),
          trayIcons(PrivateTempFolder(PrivateTempFolder::locateFromEnvironment(folders.appSupportDir()))),
          adminStartup(commands, PrivateTempFolder(PrivateTempFolder::locateFromEnvironment(folders.appSupportDir())),
                       QCoreApplication::applicationName(), QCoreApplication::applicationFilePath()),
          trayPlugin(makeTrayPlugin(dynamic_cast<QtWindowManager *>(&windowManager) != nullptr)),
          tray({clock, proxyService, *trayPlugin, trayIcons, adminStartup,
                [this]() -> const S & { return locale.strings(); }, [this] { return windowService.showMainWindow(); },
                [this] { return reloader.reload(); },
                [this] {
                    // The same rule as for the login route above: false reports that no page was
                    // changed, and true that the home route replaced the whole stack.
                    if (!navigator.hasContext())
                        return false;
                    navigator.replaceAll(QStringLiteral("/"));
                    return true;
                },
                [this](QString reason) { return exit.requestExit(std::move(reason)); },
                [this] {
                    // The exit path hangs: the proxy goes off and the process ends all the same.
                    this->host.switchSystemProxyOff();
                    // std::_Exit runs no destructors and no exit handlers, so log lines still
                    // buffered would be lost without this flush.
                    logService.flush();
                    // A host that supplied its own quit function gets the call in place of the
                    // hard end of the process, so a driven shell does not take its process down.
                    if (this->options.quit)
                        this->options.quit(0);
                    else
                        std::_Exit(0);
                }}),
          desktopStartup(windowService, tray), services{configStartup,        updateCheck,  clockCheck,
                                                        panel.networkStartup, coreStartup,  connectionStartup,
                                                        panel.userStartup,    themeStartup, desktopStartup,
                                                        noticeActions},
          notices(storage), images(HttpClient::create(clock, HttpRoute::direct(), imageClientSettings(),
                                                      [this] { return userAgent.userAgent(); })),
          reloadTargets({services, proxyService, images, preferences, notices, config, tokens}),
          reloader(reloadTargets), navigator(nullptr),
          authContext({clock, panel.auth, tokens, storage, preferences, config, navigator, customerService,
                       panel.registry.guestApi(), panel.services, [this]() -> const S & { return locale.strings(); }}),
          mainContext(
              {clock, proxyService, panel.subscriptions, connectionFlags, storage, panel.bus, panel.user, tokens,
               config, navigator, customerService, [this]() -> const S & { return locale.strings(); },
               [this] { runDetached(exit.requestExit(QStringLiteral("back")), QStringLiteral("[Main] 退出失败: ")); },
               [this] { return panel.auth.getUser(); }, &countryMatcher, [this] { return interfaces.detectPppoe(); },
               [this](const QString &error) { zone.reportError(error, QString()); },
               [this] { runDetached(tray.refreshNodes(), QStringLiteral("[TrayService] 刷新节点失败: ")); }, &uiHost}),
          shopContext({clock, config, panel.user, panel.registry.planApi(), panel.metronShopApi, panel.payment, uiHost,
                       urlLauncher, navigator, [this]() -> const S & { return locale.strings(); }}),
          accountContext({clock, panel.user, config, navigator, customerService, tokens, panel.auth, preferences,
                          themeProvider, urlLauncher, uiHost, [this]() -> const S & { return locale.strings(); },
                          [this] { return locale.locale(); }, [] { return VersionService::builtInInstalledVersion(); },
                          panel.registry.userApi(), storage}),
          supportContext({config, navigator, urlLauncher, uiHost, folders,
                          [this]() -> const S & { return locale.strings(); }, [this] { return themeView.isDark(); }}),
          ticketContext({clock, config, panel.registry.ticketApi(), panel.services, panel.user, navigator, uiHost,
                         [this]() -> const S & { return locale.strings(); }}),
          chatContext({clock, appCustomerService, config, folders, navigator, uiHost, urlLauncher,
                       [this]() -> const S & { return locale.strings(); }, [this] { return userAgent.userAgent(); },
                       [this] { return panel.registry.planApi().fetchPlans(); }}),
          noticeContext({panel.registry.noticeApi(), notices, urlLauncher,
                         [this] { return config.noticesConfig().popupOnce; },
                         [this] { return versions.waitForUpdateCheck(); }, &NetworkImageProvider::address,
                         [this](const QString &url) {
                             // The notice callback returns nothing, so the viewer's coroutine runs
                             // detached and its answer is dropped.
                             runDetached(showImageViewer(uiHost, url), QStringLiteral("[NoticeDetailDialog] "));
                         }}),
          rulesReloads(
              {clock, [this] { return proxyService.isRunning(); }, [this] { return proxyService.reconnect(); }}),
          ownCookies(unlessGiven<WebEngineCookies>(platform.cookies)),
          optionsContext({clock, proxyService, proxyPorts, customRules, rulesReloads, connectionFlags, storage, config,
                          themeProvider, panel.user, panel.auth, navigator, uiHost, clipboard,
                          platform.cookies ? *platform.cookies : *ownCookies, [this] { return reloader.reload(); },
                          [this]() -> const S & { return locale.strings(); }}),
          accountPagesContext({config, panel.user, panel.registry.inviteApi(), panel.registry.statApi(),
                               panel.metronUserApi, uiHost, navigator, clipboard, shareSheet,
                               [this]() -> const S & { return locale.strings(); }}),
          shellContext(
              clock, [this] { return tokens.isLoggedIn(); }, services.update, services.desktop, services.clock, frames,
              zone),
          rootState({navigator, services.config, services.notice, services.core, frames, zone, texts}),
          exit({[this] { this->host.switchSystemProxyOff(); }, [this] { return windowHost.onExitRequested(); },
                [this] { logService.flush(); }, [this](int code) { quit(code); }}),
          settingsPages({commands,
                         [this] { return userAgent.userAgent(); },
                         this->options.updateCertificates,
                         [this] { return folders.downloadsDir(); },
                         uiHost,
                         [this]() -> const S & { return locale.strings(); },
                         [this] { return exit.requestExit(QStringLiteral("update")); },
                         this->options.saveDialog,
                         {panel.user, panel.registry.userApi(), config, urlLauncher, clipboard, uiHost,
                          [this]() -> const S & { return locale.strings(); }},
                         [this](std::function<QCoro::Task<bool>(UpdateOffer)> show, SaveFileDialog &dialog) {
                             // The settings pages call this with their own update dialog function
                             // and save dialog, and the shell adds the services. The lambdas
                             // inside read the download folder, the secret and the texts when they
                             // are called, so later values are seen.
                             return AboutDeps{geodata,
                                              logService,
                                              this->options.enableFileLog,
                                              updateCheck,
                                              std::move(show),
                                              dialog,
                                              [this] { return folders.downloadsDir(); },
                                              [] { return VersionService::builtInInstalledVersion(); },
                                              [this] { return corePorts.controllerPort; },
                                              [this] { return coreSecret.value(); },
                                              uiHost,
                                              [this]() -> const S & { return locale.strings(); }};
                         }}),
          sequence(*this, services)
    {
        // Set on the finished context, since the clipboard is not among the values given to its
        // constructor.
        shopContext.services.clipboard = &clipboard;
        // Closes a circle: the loader and the endpoints are built on top of config, so config can
        // be given them only now that they exist. The destructor undoes this with detach().
        config.attach({clock, loader, endpoints, storage, [this] { return tokens.clearCredentials(); }});
        // The locale provider is built long before the tray, so it gets its way to rebuild the
        // tray menu here. The rebuild is detached, and a language change does not wait for it.
        locale.setTrayMenuRebuilder(
            [this] { runDetached(tray.rebuildMenu(), QStringLiteral("[TrayService] 托盘菜单更新失败: ")); });
        if (this->options.core.mixedPort)
            proxyPorts.useForRun(*this->options.core.mixedPort);
        // The presenter belongs to the settings pages, which are built after desktopStartup. Until
        // this line showUpdateDialog() would answer false without showing anything.
        desktopStartup.setUpdatePresenter(settingsPages.presenter);
        // A real window stays reachable: without a tray icon a close minimises it.
        if (dynamic_cast<QtWindowManager *>(&windowManager))
            windowService.setTrayPresence([this] { return trayPlugin->isIconShown(); });
    }

    // Shuts down in stages: first the sources of new work are stopped, then waiting tasks get a
    // chance to finish while the services still exist, then the views go, and the process hooks
    // and the log come last. Moving a stage forward would let a task or a view reach something
    // already gone.
    ~Impl() override
    {
        // Background loads end now rather than wait on a loop that is gone.
        config.detach();
        // Acts on the HTTP clients as a whole, since they are spread over many services; the tasks
        // that wait on them are then let run out by the passes below.
        HttpClient::closeAllForExit();
        // A registry command still running ends now; its caller hears so below.
        commands.shutDown();
        // Tasks waiting for their next turn of the loop get it, see that the
        // services are going and end.
        for (int pass = 0; pass < 3; ++pass) {
            // One pass is not enough when a resumed task posts another event: the second pass
            // delivers that one and the third what follows from it. Deferred deletions are asked
            // for by type, because a general call can leave them in the queue.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Views first: they refer to everything else.
        mainWindow.reset();
        splash.reset();
        // Components need their engine, so the background ones, the start route and the root
        // component go before the engine is reset.
        compiling.clear();
        startRoute.reset();
        rootComponent.reset();
        engine.reset();
        // The handler installed at start-up captures this, and the application object outlives the
        // shell. An error reported later would otherwise call into a destroyed object.
        if (auto *app = qobject_cast<GuardedApplication *>(QCoreApplication::instance()))
            app->setErrorHandler({});
        // The hooks flush the log through a lambda, so they are taken off before the log service
        // shuts down.
        hooks.removeProcessHooks();
        logService.shutdown();
    }

    // A registry command still under way ends before the proxy goes off.
    QCoro::Task<bool> disableSystemProxy()
    {
        co_await systemProxy.settle();
        // The result is that of the switch itself; settle() contributes only the wait.
        co_return co_await systemProxy.disable();
    }

    // Goes through two layers in turn: the start-up seam, which leads to the core controller's
    // stop(), and then the core service's own stopProcess(). The second is awaited after the first
    // has completed, so the controller's stop is not cut short by the process ending under it.
    QCoro::Task<> stopCore()
    {
        co_await services.core.stopCore();
        co_await coreService.stopProcess();
    }

    // The common end of the exit path and of a failed start. A quit function from the options
    // replaces the default completely, so with one set the event loop is left running unless that
    // function stops it.
    void quit(int code)
    {
        if (options.quit) {
            options.quit(code);
            return;
        }
        // Queued: start-up may fail before the event loop has started.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    }

    // --- StartupSteps ---

    void discardLogging() override { setLogFunction(options.log); }

    // Creates the engine, makes the application's objects available to QML, shows the splash and
    // begins compiling. The order is fixed: style, fonts and the provided objects have to be in
    // place before any QML is loaded. Later steps dereference engine, so this one must run before
    // them.
    void holdFirstFrame() override
    {
        // Qt Quick Controls takes its style from before the first import of Controls, so it is set
        // ahead of the engine. The check skips the call when Material is in effect already.
        if (QQuickStyle::name() != QLatin1String("Material"))
            QQuickStyle::setStyle(QStringLiteral("Material"));
        AppFonts::install();
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(qmlImportPath());
        // From here to the window actions each call leaves one object with the engine. They belong
        // to Impl and are not handed over, which is why the engine must be destroyed before them.
        Texts::provide(*engine, texts);
        LanguageListModel::provide(*engine, locale);
        Navigator::provide(*engine, navigator);
        Toasts::provide(*engine, toasts);
        QmlUiHost::provide(*engine, uiHost);
        NetworkImageProvider::install(*engine, images);
        AppRootState::provide(*engine, rootState);
        ShellContext::provide(*engine, shellContext);
        AuthScreenContext::provide(*engine, authContext);
        MainScreenContext::provide(*engine, mainContext);
        ShopContext::provide(*engine, shopContext);
        AccountScreenContext::provide(*engine, accountContext);
        SupportScreenContext::provide(*engine, supportContext);
        TicketScreenContext::provide(*engine, ticketContext);
        ChatScreenContext::provide(*engine, chatContext);
        NoticeContext::provide(*engine, noticeContext);
        OptionsScreenContext::provide(*engine, optionsContext);
        AccountPagesContext::provide(*engine, accountPagesContext);
        SettingsPagesContext::provide(*engine, settingsPages.context);
        CountryMatcher::provide(*engine, countryMatcher);
        WindowActions::provide(*engine, windowActions);
        splash = std::make_unique<SplashWindow>();
        splash->show();
        // The root view and its start route compile on the loader's thread
        // while the steps before the view tree run; the tree is built at its step.
        for (const QUrl &url : rootViewUrls())
            compiling.push_back(std::make_unique<QQmlComponent>(engine.get(), url, QQmlComponent::Asynchronous));
    }

    // The two documents compiled ahead. buildViewTree() asks for the same two addresses, and that
    // is how it profits from the early start; an address changed in one place only would be
    // compiled from scratch there.
    std::vector<QUrl> rootViewUrls() const { return {Navigator::pageUrl(Navigator::kStartRoute), mainQmlUrl()}; }

    void initCrashReporter() override { crashReporter.init(); }

    // Connects the sources of errors to the one ErrorHooks object: the engine, the application
    // object, the process and the zone. It needs the engine made by holdFirstFrame().
    void installErrorHooks() override
    {
        hooks.watchEngine(*engine);
        // The handler can be set only when the application object is a GuardedApplication. With
        // another application class the cast gives null and this source is left out, while the
        // others still work.
        if (auto *app = qobject_cast<GuardedApplication *>(QCoreApplication::instance()))
            app->setErrorHandler(
                [this](const QString &error, const QString &stack) { return hooks.onPlatformError(error, stack); });
        hooks.installProcessHooks();
        // The zone's errors and those passed to reportZoneError() end in the same hook, so both
        // are handled alike.
        zone.setHandler([this](const QString &error, const QString &stack) { hooks.onZoneError(error, stack); });
    }

    QCoro::Task<AppPackageInfo> packageInfo() override
    {
        // Both values are known without waiting, so the task completes at once; the coroutine form
        // is what the step's interface asks for.
        co_return AppPackageInfo{QCoreApplication::applicationName(), builtInPackageVersion().version};
    }

    QString executablePath() const override { return QCoreApplication::applicationFilePath(); }

    QCoro::Task<std::optional<QString>> initLogService() override { co_return logService.init(options.enableFileLog); }

    QCoro::Task<> loadSecureStorage() override { co_await storage.ensureLoaded(); }
    // The qualifier selects the free function. Without it the name would find this method, and the
    // step would call itself without end.
    QCoro::Task<> initAesHelper() override { co_await tamsel::initAesHelper(); }
    QCoro::Task<> initTokenService() override { co_await tokens.init(); }
    QCoro::Task<> migratePlatformSecureStorage() override { co_await storage.migrateFromPlatformSecureStorage(); }
    QCoro::Task<bool> isLoggedIn() override { co_return co_await tokens.isLoggedIn(); }

    QCoro::Task<> initLocaleProvider() override
    {
        // The texts begin as zh and CN from their member initialiser. The provider is given them
        // before its init(), so it already has the object to work on while it settles the
        // language.
        locale.attachTexts(&texts);
        co_await locale.init();
    }

    // Offers the state holders to the engine and then makes sure that both root documents
    // compiled. No object is created yet; that is left to startViewTree(). A compile error leaves
    // this step as an exception carrying the component's messages.
    void buildViewTree() override
    {
        // The offers come before any view object is created, so bindings that look the holders up
        // find them on their first evaluation.
        services.theme.offerTo(*engine);
        services.connection.offerTo(*engine);
        services.user.offerTo(*engine);
        // Waits for the compilation begun at the start. The start route's page
        // counts as part of the root view: the stack would only warn about it.
        startRoute = std::make_unique<QQmlComponent>(engine.get(), Navigator::pageUrl(Navigator::kStartRoute));
        rootComponent = std::make_unique<QQmlComponent>(engine.get(), mainQmlUrl());
        // Dropped only after the two components above exist, so the work of the background
        // compilation is still there when they ask for the same documents.
        compiling.clear();
        // The root view is checked first, so if both fail the exception carries the root view's
        // errors.
        for (const QQmlComponent *component : {rootComponent.get(), startRoute.get()}) {
            if (component->isError())
                throwErrors(*component, component->url().toString());
        }
    }

    // Only notes the permission, because there is no main window yet. startViewTree() reads the
    // flag once it has made one.
    void releaseFirstFrame() override { frameReleased = true; }

    // Creates the window from the compiled root component, so buildViewTree() must have succeeded.
    // The frame notifier is attached and the splash handler connected before the window is shown,
    // and the first drawn frame is therefore not missed.
    void startViewTree() override
    {
        mainWindow = createWindow(*rootComponent);
        frames.attach(mainWindow.get());
        // The splash goes once the window has drawn its first frame.
        QObject::connect(
            mainWindow.get(), &QQuickWindow::frameSwapped, mainWindow.get(),
            [this] {
                // The signal comes with each frame, but the splash pointer is empty after the
                // first, so the body runs once. The connection is queued because frameSwapped may
                // be emitted on the render thread, while windows have to be handled on the GUI
                // thread.
                if (splash) {
                    // Released first, so that the unique_ptr does not delete it as well, and
                    // deleted later, when control is back in the event loop.
                    splash.release()->deleteLater();
                    // For tests of the built program: the start route's progress view has drawn.
                    host.testEvent(QStringLiteral("first-frame"));
                }
            },
            Qt::QueuedConnection);
        // The window's set-up has waited for it: it sizes and shows the window now.
        windowManager.attachWindow(mainWindow.get());
        // Attaching may already have shown the window, and then nothing is left to do. The flag
        // keeps it hidden when the first frame has not been released.
        if (frameReleased && !mainWindow->isVisible())
            mainWindow->show();
    }

    void reportZoneError(const QString &error, const QString &stack) override { hooks.onZoneError(error, stack); }

    // Ends a start that has no view to show: the splash is removed so that it does not stay on the
    // screen, the log is flushed, and the process is asked to quit with code 1.
    void viewTreeFailed() override
    {
        appLog(QStringLiteral("[Main] 根视图加载失败，退出"));
        splash.reset();
        logService.flush();
        quit(1);
    }

    // --- The composition ---

    AppHost &host;
    AppShellOptions options;
    // Pointers that the host may fill in. A null one means that the shell makes its own object,
    // held in the matching member below.
    PlatformServices platform;
    std::unique_ptr<QtWindowManager> ownWindowManager;
    std::unique_ptr<WindowExtEvents> ownWindowExt;
    std::unique_ptr<DesktopUrlLauncher> ownUrlLauncher;
    std::unique_ptr<SystemClipboard> ownClipboard;
    // From here on the services use this reference and need not know who owns the object. It is
    // bound either to the host's manager or to ownWindowManager, which therefore has to be
    // declared first.
    WindowManager &windowManager;
    WindowExtEvents &windowExtEvents;
    UrlLauncher &urlLauncher;
    Clipboard &clipboard;
    // Works on the clipboard chosen above, so with a clipboard from the host the built-in share
    // sheet writes to that one.
    std::unique_ptr<ClipboardShareSheet> ownShareSheet;
    ShareSheet &shareSheet;
    AppFolders &folders;
    // One clock for the services that take one, declared ahead of them because they are given it
    // while they are being built.
    SystemClock clock;
    CrashReporter crashReporter;
    LogService logService;
    ErrorHooks hooks;
    GuardedZone zone;
    MemoryCredentialStore platformStore;
    SecureStorage storage;
    // The settings file lies in the support folder under the store's default name, so a host that
    // supplies its own folders also moves the preferences.
    SettingsPreferenceStore preferences;
    AppConfigService config;
    AppConfigStartup configStartup;
    TokenService tokens;
    ConfiguredNetworkSource networkConfig;
    OsReleaseDeviceInfo device;
    UserAgentService userAgent;
    ApiEndpointManager endpoints;
    RemoteConfigLoader loader;
    VersionService versions;
    VersionUpdateCheck updateCheck;
    TimeCheckService timeCheck;
    // No view yet: the start route's warning dialog is not built, so a finding is only logged.
    TimeClockCheck clockCheck;
    Texts texts{QStringLiteral("zh"), QStringLiteral("CN")};
    LocaleProvider locale;
    VorlaTheme currentTheme;
    ThemeProvider themeProvider;
    // The palette's lightness stands in for the system's setting.
    PaletteColorScheme systemScheme;
    Theme themeView;
    AppThemeStartup themeStartup;
    StandinSystemCommands commands;
    // Initialised in place from commands, so it has to stay below that member.
    NetworkInterfaceUtils interfaces{commands};
    ProxyPortService proxyPorts;
    SystemProxyService systemProxy;
    // The core and the user's connection.
    ControllerSecret coreSecret;
    CoreErrorBus coreErrors;
    VorlaCrypto crypto;
    // Filled from the options when the shell is built, before the core service, the generator and
    // the proxy service are given it.
    CorePorts corePorts;
    CoreExecutable coreExecutable;
    MihomoCoreService coreService;
    CoreController coreController;
    PortServiceMixedPort mixedPort;
    DirectTemplateFetcher templateFetcher;
    CustomRulesService customRules;
    ClashConfigService generator;
    ClashConnectionConfig connectionConfig;
    TokenConnectAccount connectAccount;
    NoSharedCorePeer noPreProxy;
    AppDelayTestSettings delaySettings;
    // Without the host's handler, pings take the application's own socket.
    std::unique_ptr<MethodChannel> pingChannel;
    ConnectionFlags connectionFlags;
    ProxyService proxyService;
    RegionDetector region;
    DetectedGeodataRegion geodataRegion;
    GeodataService geodata;
    AppCoreStartup coreStartup;
    AppConnectionStartup connectionStartup;
    AppCustomerService appCustomerService;
    // The service from the options when there is one, otherwise the member above. The chat screen
    // is given appCustomerService directly and does not follow this choice.
    CustomerService &customerService;
    ProxyConnectionState proxyState;
    ProxyServiceCleanup proxyCleanup;
    // After the connection: the network layer reads its state.
    AppPanelStack panel;
    WindowService windowService;
    WindowExtChannel windowExt;
    ProxyServiceTimers timers;
    WindowServiceHost windowHost;
    WindowActions windowActions;
    TrayIconImages trayIcons;
    WindowsAdminStartup adminStartup;
    std::unique_ptr<TrayPlugin> trayPlugin;
    TrayService tray;
    AppDesktopStartup desktopStartup;
    SupportNoticeActions noticeActions{customerService};
    DefaultStartupServices defaults;
    // A bundle of references and no owner: it points at the adapters above and at two that live
    // inside panel. It has to be declared after them, and replacing an adapter means binding
    // another object here.
    StartupServices services;
    // The reload runs start-up's own seams again.
    NoticeStorage notices;
    // The engine's image provider is installed on this cache, so the cache must outlast the
    // engine.
    HttpImageCache images;
    AppReloadTargets reloadTargets;
    ConfigReloadHelper reloader;
    Navigator navigator;
    Toasts toasts{nullptr};
    // Shows its toasts through the object above, which must therefore be built first. It is the
    // same object that QML receives, so C++ and QML share one numbering.
    QmlUiHost uiHost{&toasts};
    AuthScreenContext authContext;
    CountryMatcher countryMatcher{nullptr};
    MainScreenContext mainContext;
    ShopContext shopContext;
    AccountScreenContext accountContext;
    SupportScreenContext supportContext;
    TicketScreenContext ticketContext;
    ChatScreenContext chatContext;
    NoticeContext noticeContext;
    RulesReloadScheduler rulesReloads;
    // Empty when the host brings its own cookies; the options page is given whichever exists.
    std::unique_ptr<WebEngineCookies> ownCookies;
    OptionsScreenContext optionsContext;
    AccountPagesContext accountPagesContext;
    FrameNotifier frames;
    ShellContext shellContext;
    AppRootState rootState;
    // Built after the tray, the main screen and others that can ask for an exit. They reach it
    // through lambdas, which look it up when the user acts.
    ExitCoordinator exit;
    AppSettingsPages settingsPages;
    // Gets this object as its StartupSteps and the services as its seams, so it comes after
    // everything that a step may touch.
    StartupSequence sequence;
    // Makes start() a one-time call; nothing sets it back.
    bool started = false;

    // The view objects are declared last, so even without the explicit resets in the destructor
    // they would go before the services to which QML refers.
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQmlComponent> rootComponent;
    std::unique_ptr<QQmlComponent> startRoute;
    // Holds the background components just long enough for buildViewTree() to take over their
    // result.
    std::vector<std::unique_ptr<QQmlComponent>> compiling;
    bool frameReleased = false;
    std::unique_ptr<SplashWindow> splash;
    std::unique_ptr<QQuickWindow> mainWindow;
};

// Adds the outside connections once Impl is complete. Both are tied to the navigator, a member of
// Impl, so they end with it and the raw pointer in the lambdas is not used after the shell is
// gone.
AppShell::AppShell(AppHost &host, AppShellOptions options) : d(std::make_unique<Impl>(host, std::move(options)))
{
    d->windowHost.registerListeners();
    // For tests of the built program: the start route's screen has drawn.
    QObject::connect(&d->rootState, &AppRootState::startScreenReady, &d->navigator,
                     [impl = d.get()] { impl->host.testEvent(QStringLiteral("ready")); });
    // The last line of defence when the loop ends without the exit path.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &d->navigator,
                     [impl = d.get()] { impl->windowHost.onDetach(); });
}

// Defined here and not in the header, because the unique_ptr can delete Impl only where the type
// is complete.
AppShell::~AppShell() = default;

void AppShell::start()
{
    if (d->started)
        return;
    // Set before the sequence begins, so a call that arrives while start-up is still under way
    // returns at the check above.
    d->started = true;
    // Pages of a run that ended without closing them carry a user's data: they go before anything opens.
    CustomPageState::removeLeftFiles(CustomPageState::folderIn(d->folders.appSupportDir()));
    // start() does not wait for the end of start-up. Steps that have to wait continue in the event
    // loop, and isStartupFinished() tells when the sequence is done.
    runDetached(d->sequence.run(), QStringLiteral("[Main] 启动失败: "));
}

// The order matters: steps may queue work, even an early quit, before the loop exists. A queued
// quit takes effect once exec() runs, whereas a direct QCoreApplication::exit() before it would
// have no effect.
int AppShell::run()
{
    start();
    return QCoreApplication::exec();
}

bool AppShell::isStartupFinished() const
{
    return d->sequence.isFinished();
}

// The reason is taken by value because the coroutine may outlive the caller's string. The shell
// itself has to stay alive until the task has completed.
QCoro::Task<> AppShell::requestExit(QString reason)
{
    co_await d->exit.requestExit(std::move(reason));
}

// Enters as the same kind of window event that the platform would send, so whoever listens to
// windowExtEvents handles it; nothing is done to the window here.
void AppShell::wake()
{
    appLog(QStringLiteral("[Main] 收到唤醒请求"));
    d->windowExtEvents.post(QStringLiteral("windowWokenUp"));
}

// Null until startViewTree() has created the window. The shell keeps ownership, so callers must
// not delete it.
QQuickWindow *AppShell::mainWindow() const
{
    return d->mainWindow.get();
}

// Refers to the shell's own objects, so the result must not be kept longer than the shell.
AppShellParts AppShell::parts() const
{
    return {d->navigator, d->themeView, d->locale};
}

// Uses the same reloader as the tray and the options page.
QCoro::Task<> AppShell::reloadConfig()
{
    co_await d->reloader.reload();
}

UserProvider &AppShell::userProvider()
{
    return d->panel.user;
}

TokenService &AppShell::tokens()
{
    return d->tokens;
}

ProxyService &AppShell::proxyService()
{
    return d->proxyService;
}

TrayService &AppShell::trayService()
{
    return d->tray;
}

AppEventBus &AppShell::appEvents()
{
    return d->panel.bus;
}

PaymentService &AppShell::paymentService()
{
    return d->panel.payment;
}

// May be the service given in the options; use appCustomerService() for the built-in one, which
// exists in either case.
CustomerService &AppShell::customerService()
{
    return d->customerService;
}

AppCustomerService &AppShell::appCustomerService()
{
    return d->appCustomerService;
}

SupportScreenContext &AppShell::supportContext()
{
    return d->supportContext;
}

UiHost &AppShell::uiHost()
{
    return d->uiHost;
}

UrlLauncher &AppShell::urlLauncher()
{
    return d->urlLauncher;
}

Clipboard &AppShell::clipboard()
{
    return d->clipboard;
}

AppSettingsPages &AppShell::settingsPages()
{
    return d->settingsPages;
}

// Asks the port service at each call, so the answer may differ from an earlier one, for instance
// after the options have set a port for this run.
int AppShell::mixedPort() const
{
    return d->proxyPorts.currentPort();
}

// Unlike the mixed port this is a stored value, settled from the options when the shell was built.
int AppShell::controllerPort() const
{
    return d->corePorts.controllerPort;
}

}  // namespace tamsel
