#include "screens/support/web/WebEngineCookies.h"

#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

#include <stdexcept>

namespace tamsel {
namespace {

using ClearCookies = bool (*)();

// The plug-in is built beside this library.
QString pluginPath()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&pluginPath), &info) == 0 || !info.dli_fname)
        return QStringLiteral(TAMSEL_WEBENGINE_PLUGIN);
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + u'/'
           + QStringLiteral(TAMSEL_WEBENGINE_PLUGIN);
}

}  // namespace

QCoro::Task<> WebEngineCookies::clearAll()
{
    // Loaded once and kept: the engine cannot be unloaded.
    QLibrary plugin(pluginPath());
    const auto clear = reinterpret_cast<ClearCookies>(plugin.resolve("tamselClearWebEngineCookies"));
    if (!clear)
        throw std::runtime_error("the browser engine cannot load: " + plugin.errorString().toStdString());
    if (!clear())
        throw std::runtime_error("no cookie store");
    co_return;
}

}  // namespace tamsel
