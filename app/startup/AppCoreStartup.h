/*
 * Connects start-up to the proxy core: geodata, port and stop calls go straight to the services
 * held by reference. A small adapter also tells the geodata side whether the detected region is
 * China.
 */
#pragma once

#include "connection/RegionDetector.h"
#include "connection/UserRegion.h"
#include "core/CoreController.h"
#include "core/GeodataRegionSource.h"
#include "core/GeodataService.h"
#include "core/ProxyPortService.h"
#include "shell/StartupServices.h"

namespace tamsel {

// The geodata mirrors follow the region the detection settled on last.
class DetectedGeodataRegion final : public GeodataRegionSource {
public:
    explicit DetectedGeodataRegion(const RegionDetector &detector) : m_detector(detector) {}
    // Asks the detector on each call instead of keeping a copy, so a region that is detected later
    // counts from the next question on.
    bool inChina() const override { return m_detector.currentRegion() == UserRegion::china; }

private:
    const RegionDetector &m_detector;
};

// Start-up's view of the core side.
class AppCoreStartup final : public CoreStartup {
public:
    AppCoreStartup(CoreController &controller, ProxyPortService &ports, GeodataService &geodata)
        : m_controller(controller), m_ports(ports), m_geodata(geodata)
    {}

    QCoro::Task<> initGeodata() override { return m_geodata.init(); }
    QCoro::Task<> initProxyPort() override { return m_ports.init(); }
    QCoro::Task<> stopCore() override { return m_controller.stop(); }

private:
    CoreController &m_controller;
    ProxyPortService &m_ports;
    GeodataService &m_geodata;
};

}  // namespace tamsel
