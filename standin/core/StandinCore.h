#pragma once

#include "ControllerServer.h"
#include "CoreConfig.h"
#include "MixedListener.h"
#include "ProviderLoader.h"

#include <QObject>

#include <memory>
#include <string>
#include <utility>

namespace tamsel::standin {

// One run of the stand-in: loads the providers, then opens the controller and
// the mixed port; stops on request with everything closed.
class StandinCore : public QObject {
    Q_OBJECT
public:
    StandinCore(CoreConfig config, std::string version, QObject *parent = nullptr);
    ~StandinCore() override;

    void start();
    // Every later PATCH /configs carrying "tun" is answered with `status` and changes nothing.
    void refuseTunPatches(int status) { m_state.refusedTunPatchStatus = status; }
    void refuseSelections(std::string group) { m_state.refusedSelectGroup = std::move(group); }
    void keepJournal(std::string path) { m_state.journalPath = std::move(path); }
    // Closes the listeners and every connection, then ends the event loop with `exitCode`.
    void stop(int exitCode);

private:
    void onProvidersLoaded(ProxyModel::ProviderProxies providers);
    void logSettings() const;

    CoreConfig m_config;
    ControllerState m_state;
    std::unique_ptr<ProviderLoader> m_providers;
    std::unique_ptr<MixedListener> m_mixed;
    std::unique_ptr<ControllerServer> m_controller;
    bool m_stopping = false;
};

}  // namespace tamsel::standin
