/*
 * Builds the application's services on top of one ConnectionSession and ties them to a
 * ConfigReloadHelper, so that a command can run the same kind of reload. Clock, storage,
 * configuration and proxy come from the connection, the services are built from them, targets
 * gathers the services, and reloader sees only targets. The object has to stay where it was built,
 * because callbacks inside it capture its address.
 */
#pragma once

#include "cli/ConnectionSession.h"
#include "connection/RegionDetector.h"
#include "core/ConfigReloadHelper.h"
#include "core/GeodataService.h"
#include "net/HttpClient.h"
#include "platform/PreferenceStore.h"
#include "shell/NetworkImageCache.h"
#include "shell/StartupServices.h"
#include "startup/AppConnectionStartup.h"
#include "startup/AppCoreStartup.h"
#include "startup/AppReloadTargets.h"
#include "storage/NoticeStorage.h"
#include "storage/TokenService.h"

namespace tamsel::cli {

// The application's services over one connection session, with the reload the
// composition root owns.
struct ReloadSession {
    // Members are built in the order of their declarations, not of this list. defaults and images
    // are missing here, yet ready when targets takes them, because they are declared above it. The
    // agent callbacks read connection.generation.agent on each call, so they follow a later change
    // of it.
    ReloadSession(const CoreSession::Options &options, const RegionDetectorSettings &regionSettings)
        : connection(options),
          preferences(connection.core.folders.appSupportDir() + u'/' + SettingsPreferenceStore::defaultFileName()),
          notices(connection.core.storage), tokens(connection.core.storage, preferences, connection.core.config),
          region(connection.core.clock, preferences,
                 HttpClient::create(connection.core.clock, HttpRoute::direct(), {},
                                    [this] { return connection.generation.agent; }),
                 connection.generation.userAgent, regionSettings),
          geodataRegion(region), geodata(
                                     connection.core.clock, preferences, geodataRegion,
                                     [this] { return connection.generation.agent; }, geodataSettings(options.home)),
          coreStartup(connection.core.controller, connection.core.portService, geodata),
          connectionStartup(connection.systemProxy, connection.proxy, connection.core.storage, connection.flags,
                            region),
          targets({{defaults.config, defaults.update, defaults.clock, defaults.network, coreStartup, connectionStartup,
                    defaults.user, defaults.theme, defaults.desktop, defaults.notice},
                   connection.proxy,
                   images,
                   preferences,
                   notices,
                   connection.core.config,
                   tokens}),
          reloader(targets)
    {}

    // The built-in settings with only the home folder replaced by this run's. Static, because it
    // is called while the members are still being built.
    static GeodataSettings geodataSettings(const QString &home)
    {
        GeodataSettings settings = GeodataSettings::builtIn();
        settings.homeDir = home;
        return settings;
    }

    // First, so that it is built before the services that draw on it and destroyed after them.
    ConnectionSession connection;
    SettingsPreferenceStore preferences;
    NoticeStorage notices;
    TokenService tokens;
    RegionDetector region;
    DetectedGeodataRegion geodataRegion;
    GeodataService geodata;
    AppCoreStartup coreStartup;
    AppConnectionStartup connectionStartup;
    // Fills the start-up slots that have no service of their own here, such as theme and notice;
    // the core and connection slots get the two objects above.
    DefaultStartupServices defaults;
    NoNetworkImageCache images;
    AppReloadTargets targets;
    // Last, so it is gone before the targets it works on.
    ConfigReloadHelper reloader;
};

}  // namespace tamsel::cli
