#pragma once

#include <QString>

#include <QCoro/QCoroTask>

namespace tamsel {

// The Windows product name and build number that the User-Agent names.
struct DeviceInfo {
    QString productName;  // empty when the system does not say
    int buildNumber = 0;
};

class DeviceInfoSource {
public:
    virtual ~DeviceInfoSource() = default;
    // Throws when the information cannot be read.
    virtual QCoro::Task<DeviceInfo> read() = 0;
};

// The stand-in on this platform: the operating system's pretty name from an
// os-release file; no build number.
class OsReleaseDeviceInfo final : public DeviceInfoSource {
public:
    explicit OsReleaseDeviceInfo(QString path = QStringLiteral("/etc/os-release"));
    QCoro::Task<DeviceInfo> read() override;

private:
    QString m_path;
};

}  // namespace tamsel
