/*
 * Diverts messages of the probe's logging category into a list while a PingLog lives, and passes
 * others to the handler installed before. Qt takes a plain function as handler, so the state is
 * global and PingLogs must not overlap.
 */
#include "runner/PingTestSupport.h"

#include <QMutex>

namespace pingtest {

namespace {

QMutex g_mutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, tesmer::lcNativeTcpPing().categoryName()) == 0) {
        const QMutexLocker lock(&g_mutex);
        g_lines.append(message);
        return;
    }
    if (g_previous)
        g_previous(type, context, message);
}

}  // namespace

PingLog::PingLog()
{
    const QMutexLocker lock(&g_mutex);
    g_lines.clear();
    g_previous = qInstallMessageHandler(collect);
}

PingLog::~PingLog()
{
    qInstallMessageHandler(g_previous);
}

QStringList PingLog::lines() const
{
    const QMutexLocker lock(&g_mutex);
    return g_lines;
}

bool PingLog::contains(const QString &fragment) const
{
    return count(fragment) > 0;
}

// Counts lines, not occurrences: a line holding the fragment twice adds one.
int PingLog::count(const QString &fragment) const
{
    int found = 0;
    for (const QString &line : lines())
        found += line.contains(fragment) ? 1 : 0;
    return found;
}

}  // namespace pingtest
