#include "RunnerHost.h"

#include "util/Log.h"

#include <QFile>

namespace tesmer {

void recordTestEvent(const QString &event)
{
    const QString path = qEnvironmentVariable("TAMSEL_TEST_EVENT_FILE");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(event.toUtf8() + '\n');
}

void RunnerHost::switchSystemProxyOff()
{
    tamsel::appLog(QStringLiteral("[Runner] 系统代理已关闭"));
    recordTestEvent(QStringLiteral("proxy-off"));
}

}  // namespace tesmer
