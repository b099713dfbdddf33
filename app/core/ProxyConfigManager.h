#pragma once

#include "config/DnsConfig.h"
#include "config/PreProxyConfig.h"
#include "core/CoreHome.h"
#include "crypto/VorlaHandoff.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel {

class Clock;
class VorlaCrypto;

// Prepares a generated core configuration for the core: forces the run's
// ports, TUN and DNS settings into the text, and turns it into the hand-off
// bytes without leaving a readable configuration on disk. The text patches
// edit the YAML as text, inside top-level key blocks, so that everything
// outside the touched lines stays byte for byte.
class ProxyConfigManager {
public:
    // What only this run knows.
    struct RuntimeValues {
        int controllerPort = 0;
        int mixedPort = 0;  // the mixed port in use
        QString deviceName = appDataDirName();
        DnsConfig dns;
    };

    // A top-level key block: [start, end) of the text.
    struct Block {
        qsizetype start = 0;
        qsizetype end = 0;
    };

    // The silent start's configuration: the first configured pre-proxy node on
    // mixed port + 1, global mode, with the run's controller address and secret.
    // None when the pre-proxy is not active, the secret is empty or the port does not exist.
    static std::optional<QString> buildPreProxyMinimalConfig(const PreProxyConfig &preProxy, int mixedPort,
                                                             int controllerPort, const QString &secret,
                                                             const DnsConfig &dns);

    static inline const QString kDecoyFileName = QStringLiteral("config.yaml");
    static inline const QString kProvidersDirName = QStringLiteral("providers");

    // An empty `homeDir` means the core home folder of the user's profile.
    ProxyConfigManager(Clock &clock, VorlaCrypto &crypto, VorlaHandoff handoff = VorlaHandoff(), QString homeDir = {});

    // ---- hand-off ----

    // The core home folder, created with its parents; throws CoreError when it cannot be.
    QString homeDir() const;
    // The key frame followed by the encrypted text. Clears remnants, switches the
    // cache persistence off and writes the decoy first; throws when the home
    // folder or the encryption fails.
    QByteArray prepareHandoff(const QString &yaml);
    // Deletes what earlier cores left in the folder; never fails.
    static void cleanRemnants(const QString &folder);
    static bool isRemnantName(const QString &fileName);
    static QString disableCachePersistence(const QString &text);
    QString decoyConfigText() const;
    static QString decoyConfigText(qint64 nowMs);
    // Removes the downloaded providers folder of the core home folder; never fails.
    void cleanProviderCache() const;

    // ---- runtime settings ----

    // The controller, mixed port, TUN and DNS patches in that order. Never fails.
    static QString applyRuntimeSettings(const QString &text, const QString &interfaceName, bool tunEnabled,
                                        const RuntimeValues &values);
    static QString patchExternalController(const QString &text, int controllerPort);
    static QString patchMixedPort(const QString &text, int mixedPort);
    static QString patchTun(const QString &text, bool tunEnabled, const QString &interfaceName,
                            const QString &deviceName);
    // Replaces the block's auto-detect-interface and interface-name lines after its enable line.
    static QString patchTunInterface(const QString &text, const QString &interfaceName);
    static QString patchDns(const QString &text, bool tunEnabled, const DnsConfig &dns);
    // Drops the blocked resolvers from the DNS block's fallback list.
    static QString sanitizeDns(const QString &text);
    static bool isBlockedDnsEntry(const QString &value);
    // Drops every line of `key` (at any indentation) with the lines nested under it.
    static QString removeKeyBlock(const QString &text, const QString &key);
    static std::optional<Block> findTopLevelBlock(const QString &text, const QString &key);
    // Lower-case texts that identify public international resolvers.
    static const QStringList &blockedDnsMarkers();

private:
    Clock &m_clock;
    VorlaCrypto &m_crypto;
    VorlaHandoff m_handoff;
    QString m_homeDir;
};

}  // namespace tamsel
