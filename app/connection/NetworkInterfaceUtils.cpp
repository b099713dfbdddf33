#include "connection/NetworkInterfaceUtils.h"

#include "core/EcmaRegex.h"
#include "platform/SystemCommands.h"
#include "util/Log.h"

#include <QStringDecoder>

namespace tamsel {
namespace {

void logFailure(const QString &error)
{
    appLog(QStringLiteral("[NetworkInterfaceUtils] PPPoE 检测异常: ") + error);
}

}  // namespace

NetworkInterfaceUtils::NetworkInterfaceUtils(SystemCommands &commands) : m_commands(commands) {}

QStringList NetworkInterfaceUtils::pppoeAdaptersFromIpconfig(const QString &output)
{
    // The headings read "PPP adapter NAME:" in English and "PPP 适配器 NAME:" in Chinese.
    static const EcmaRegex heading(QStringLiteral("PPP\\s+(?:适配器|adapter)\\s+(.+?)\\s*:"),
                                   EcmaRegex::multiLine | EcmaRegex::ignoreCase);
    QStringList names;
    qsizetype from = 0;
    while (from <= output.size()) {
        const QRegularExpressionMatch match = heading.match(output, from);
        if (!match.hasMatch())
            break;
        const QString name = match.captured(1).trimmed();
        if (!name.isEmpty())
            names.append(name);
        // A match is never empty: it holds at least "PPP" and the colon.
        from = match.capturedEnd(0);
    }
    return names;
}

QCoro::Task<QStringList> NetworkInterfaceUtils::detectPppoe()
{
    QStringList arguments{QStringLiteral("/all")};
    const CommandResult result = co_await m_commands.run(QStringLiteral("ipconfig"), std::move(arguments));
    if (!result.started || !result.error.isEmpty()) {
        logFailure(result.error);
        co_return QStringList();
    }
    // ipconfig writes in the console's local code page.
    QStringDecoder decoder(QStringDecoder::System);
    const QString text = decoder.decode(result.output);
    if (decoder.hasError()) {
        logFailure(QStringLiteral("ipconfig's output is not text in the system encoding"));
        co_return QStringList();
    }
    co_return pppoeAdaptersFromIpconfig(text);
}

}  // namespace tamsel
