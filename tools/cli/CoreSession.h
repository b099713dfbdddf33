#pragma once

#include "cli/DataFolders.h"
#include "config/AppConfigService.h"
#include "core/ControllerSecret.h"
#include "core/CoreController.h"
#include "core/CoreErrorBus.h"
#include "core/CoreExecutable.h"
#include "core/CorePorts.h"
#include "core/MihomoCoreService.h"
#include "core/ProxyConfigManager.h"
#include "core/ProxyPortService.h"
#include "crypto/VorlaCrypto.h"
#include "platform/PlatformCredentialStore.h"
#include "platform/SystemCommands.h"
#include "storage/SecureStorage.h"
#include "util/Clock.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace tamsel::cli {

// What one command line builds of the core side: the stand-in core's service
// and controller over the data folder, with this run's ports and secret.
struct CoreSession {
    struct Options {
        QString dataDir;
        int controllerPort = CorePorts::standard().controllerPort;
        QString home;                          // empty: the profile's core home folder
        std::optional<QString> appConfigPath;  // none: the built-in record
        std::optional<QString> secret;         // none: made for the run
        std::optional<int> mixedPort;          // none: the stored choice
    };

    // Throws CliError when the application configuration cannot be read.
    explicit CoreSession(const Options &options);

    // Makes the run's secret, or takes the one given.
    void applySecret();
    // The configuration text with this run's ports, TUN switch and DNS.
    QCoro::Task<QString> runtimeText(QString text, bool tun, QString interfaceName);

    QString data;
    OffsetClock clock;
    DataFolders folders;
    MemoryCredentialStore credentials;
    SecureStorage storage;
    AppConfigService config;
    CorePorts ports;
    ControllerSecret secret;
    std::optional<QString> secretOverride;
    CoreErrorBus errors;
    VorlaCrypto crypto;
    StandinSystemCommands commands;
    CoreExecutable executable;
    MihomoCoreService service;
    QString home;
    CoreController controller;
    ProxyConfigManager configManager;
    ProxyPortService portService;
    std::vector<CoreErrorEvent> events;
};

}  // namespace tamsel::cli
