/*
 * Supplies generated database files and a ready geodata service for tests. GeodataEnv fills a
 * temporary asset folder with a database and a site list, and service() then creates the service
 * over it with the prefixes a test passes in. Clock, preferences and region belong to the
 * environment, so a test can change them between steps and they outlast a single service.
 */
#pragma once

#include "core/GeodataRegionSource.h"
#include "core/GeodataService.h"
#include "platform/PreferenceStore.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace geotest {

using Reply = testutil::HttpFixtureReply;

inline const QByteArray kMarker = QByteArrayLiteral("\xAB\xCD\xEF"
                                                    "MaxMind.com");

// `size` bytes with the metadata marker starting `markerAt` bytes into the last 256.
inline QByteArray mmdbBytes(qsizetype size, qsizetype markerAt = 100, QByteArray marker = kMarker)
{
    QByteArray data(size, 'x');
    // With size 1000 and markerAt 100 the marker starts at byte 844 and ends before byte 858.
    const qsizetype start = size - 256 + markerAt;
    // A marker that would not fit is left out and the result is plain filler. For 256 bytes or
    // more, 242 is the last markerAt at which the 14 marker bytes fit.
    if (start >= 0 && start + marker.size() <= size)
        data.replace(start, marker.size(), marker);
    return data;
}

inline QByteArray goodMmdb(char fill = 'x')
{
    QByteArray data = mmdbBytes(tamsel::GeodataService::kMinMmdbSize + 4096);
    data[0] = fill;  // tells downloads apart
    return data;
}

class FakeRegion final : public tamsel::GeodataRegionSource {
public:
    bool inChina() const override { return china; }
    bool china = false;
};

// A service over a temporary home and asset folder, a manual clock and memory preferences.
struct GeodataEnv {
    GeodataEnv()
    {
        // Only the asset folder is made here; home() does not exist yet.
        QDir().mkpath(assets());
        testutil::writeFile(assets() + QStringLiteral("/geoip.metadb"), goodMmdb('a'));
        testutil::writeFile(assets() + QStringLiteral("/GeoSite.dat"), QByteArray(600'000, 's'));
    }

    QString home() const { return dir.path() + QStringLiteral("/home"); }
    QString assets() const { return dir.path() + QStringLiteral("/assets"); }
    QString mmdb() const { return home() + QStringLiteral("/geoip.metadb"); }
    QString geoSite() const { return home() + QStringLiteral("/GeoSite.dat"); }

    // Prefixes on 127.0.0.1 stand for the mirrors; the built-in hosts keep their names.
    tamsel::GeodataService &service(QStringList prefixes = {})
    {
        tamsel::GeodataSettings settings;
        settings.mirrorPrefixes = std::move(prefixes);
        settings.hostingHost = QStringLiteral("github.com");
        settings.cdnHosts = {QStringLiteral("cdn.jsdelivr.net"), QStringLiteral("fastly.jsdelivr.net")};
        settings.homeDir = home();
        settings.assetsDir = assets();
        // Each call destroys the service of the call before, so a reference from an earlier call
        // must not be used afterwards.
        geodata = std::make_unique<tamsel::GeodataService>(
            clock, preferences, region, [] { return QStringLiteral("tesmer/9.9.9 (test)"); }, settings);
        return *geodata;
    }

    QStringList leftovers() const
    {
        // A home folder that does not exist gives an empty list too.
        return QDir(home()).entryList({QStringLiteral("*.tmp"), QStringLiteral("*.bak")}, QDir::Files);
    }

    QTemporaryDir dir;
    tamsel::ManualClock clock;
    tamsel::MemoryPreferenceStore preferences;
    FakeRegion region;
    tamsel::LogCapture logs;
    // Declared last, so it is destroyed before the clock, preferences and region it was built
    // with.
    std::unique_ptr<tamsel::GeodataService> geodata;
};

}  // namespace geotest
