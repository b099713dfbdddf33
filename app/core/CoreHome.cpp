/*
 * Derives the core's home folder from the user's profile folder and the application identifier and
 * creates it on demand, with an unknown profile off Windows passed along as an empty path until
 * creation turns it into a CoreError.
 */
#include "core/CoreHome.h"

#include "core/CoreError.h"
#include "net/UserAgentService.h"

#include <QFile>
#include <QStringList>
#include <QtGlobal>

#include <filesystem>
#include <system_error>

namespace tamsel {

namespace {

QString configDirOf(const QString &profile, const QString &name)
{
#ifndef Q_OS_WIN
    if (profile.isEmpty())
        return {};
#endif
    return profile + QStringLiteral("/.config/") + name;
}

}  // namespace

QString appDataDirName(const QString &applicationId)
{
    const QStringList parts = applicationId.split(QLatin1Char('.'));
    // "com.example.app" gives "example"; an identifier without a dot is used whole.
    return parts.size() >= 2 ? parts.at(parts.size() - 2) : applicationId;
}

const QString &appDataDirName()
{
    static const QString name = appDataDirName(UserAgentService::kApplicationId);
    return name;
}

QString profileDir()
{
    const QString profile = qEnvironmentVariable("USERPROFILE");
#ifndef Q_OS_WIN
    if (profile.isEmpty())
        return qEnvironmentVariable("HOME");
#endif
    return profile;
}

QString coreHomeDir()
{
    return configDirOf(profileDir(), appDataDirName());
}

QString legacyCoreHomeDir()
{
    return configDirOf(profileDir(), QStringLiteral("mihomo"));
}

QString ensureCoreHomeDir()
{
    const QString home = coreHomeDir();
    if (home.isEmpty())
        throw CoreError(QStringLiteral("无法确定用户目录: USERPROFILE 与 HOME 均未设置"));
    std::error_code error;
    const std::filesystem::path path(QFile::encodeName(home).toStdString());
    std::filesystem::create_directories(path, error);
    // Catches a path that exists but is no folder. The second test of `error` runs after
    // is_directory may have set it, so a failed query keeps its own reason instead of being
    // reported as "not a directory".
    if (!error && !std::filesystem::is_directory(path, error) && !error)
        error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        throw CoreError(QStringLiteral("创建目录失败: ") + home + QStringLiteral(": ")
                        + QString::fromLocal8Bit(error.message()));
    return home;
}

}  // namespace tamsel
