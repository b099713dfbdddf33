#include "startup/WebEngineSetup.h"

#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <QByteArray>

#include <unistd.h>

namespace tamsel {

void prepareWebEngine()
{
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QtWebEngineQuick::initialize();
}

}  // namespace tamsel
