/*
 * Gives the start-up seams their default coroutine bodies, used wherever a subclass does not
 * override them. Each one completes without waiting for anything. The co_return is what makes a
 * body a coroutine, so callers can await a default exactly as they await a real service.
 */
#include "shell/StartupServices.h"

namespace tamsel {

QCoro::Task<> ConfigStartup::init()
{
    co_return;
}

QCoro::Task<std::optional<UpdateOffer>> UpdateCheck::checkForUpdate()
{
    // An empty optional means there is no offer.
    co_return std::nullopt;
}

QCoro::Task<> ClockCheck::checkAndWarn()
{
    co_return;
}

QCoro::Task<> NetworkStartup::initUserAgent()
{
    co_return;
}

QCoro::Task<> CoreStartup::initGeodata()
{
    co_return;
}

QCoro::Task<> CoreStartup::initProxyPort()
{
    co_return;
}

QCoro::Task<> CoreStartup::stopCore()
{
    co_return;
}

QCoro::Task<> ConnectionStartup::initRegionDetector()
{
    co_return;
}

QCoro::Task<> ConnectionStartup::loadProxySettings()
{
    co_return;
}

QCoro::Task<bool> ConnectionStartup::disableSystemProxy()
{
    // Nothing is switched here, yet the result is true.
    co_return true;
}

QCoro::Task<> ConnectionStartup::initProxyService()
{
    co_return;
}

QCoro::Task<> UserProviderStartup::loadCheckinState()
{
    co_return;
}

QCoro::Task<> UserProviderStartup::fetchUserInfo()
{
    co_return;
}

QCoro::Task<> ThemeProviderStartup::init()
{
    co_return;
}

QCoro::Task<> DesktopStartup::initWindow()
{
    co_return;
}

QCoro::Task<> DesktopStartup::setupLaunchAtStartup(QString appName, QString executablePath)
{
    (void)appName;
    (void)executablePath;
    co_return;
}

QCoro::Task<> DesktopStartup::initTray()
{
    co_return;
}

QCoro::Task<bool> DesktopStartup::showUpdateDialog(UpdateOffer offer)
{
    (void)offer;
    // The same answer as from a dialog that closed without one.
    co_return false;
}

}  // namespace tamsel
