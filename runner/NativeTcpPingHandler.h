#pragma once

#include "HostResolver.h"
#include "NetworkAdapters.h"

#include "platform/MethodCallHandler.h"

#include <QLoggingCategory>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

namespace tesmer {

Q_DECLARE_LOGGING_CATEGORY(lcNativeTcpPing)

// The adapter the probes bind to; index 0 (no name, no address) when none qualifies.
struct ChosenInterface {
    quint32 index = 0;
    QString name;
    QString address;
};

struct ProbeResult {
    int ms = -1;      // whole milliseconds until connected, -1 when no address connected
    QString boundTo;  // the interface the last socket tried was bound to; empty when unbound
};

// Answers "tcpPing" on the ping channel: TCP connect times measured past any
// virtual adapter (the proxy's own TUN one above all), each on a thread of its own.
class NativeTcpPingHandler final : public tamsel::MethodCallHandler {
public:
    static constexpr int kDefaultTimeoutMs = 5000;
    static constexpr int kDefaultMaxProbeThreads = 64;

    struct Options {
        // The system's when none.
        std::unique_ptr<NetworkAdapterSource> adapters;
        std::unique_ptr<HostResolver> resolver;
        // A call that finds every thread busy answers -1 at once.
        int maxProbeThreads = kDefaultMaxProbeThreads;
        // Told each probe's result on its thread, just before the answer.
        std::function<void(tamsel::MethodReply &, const ProbeResult &)> onProbeDone;
    };

    NativeTcpPingHandler();
    explicit NativeTcpPingHandler(Options options);
    // Running probes end early with -1; returns once their threads are done.
    ~NativeTcpPingHandler() override;
    NativeTcpPingHandler(const NativeTcpPingHandler &) = delete;
    NativeTcpPingHandler &operator=(const NativeTcpPingHandler &) = delete;

    void handleMethodCall(const QString &method, const tamsel::Json &arguments,
                          std::shared_ptr<tamsel::MethodReply> reply) override;

    // Blocks up to the time-out for each resolved address.
    ProbeResult tcpConnectMs(const QByteArray &host, int port, int timeoutMs) const;
    // The first adapter that is up, not virtual and has a routable IPv4 address;
    // the list is read afresh each time.
    ChosenInterface selectPhysicalInterface() const;
    static bool isVirtualAdapter(const NetworkAdapter &adapter);
    static void log(const QString &mark, const QString &text);

private:
    struct ProbeTask {
        std::shared_ptr<tamsel::MethodReply> reply;
        QByteArray host;
        int port = 0;
        int timeoutMs = 0;
    };

    void startPingThread(std::shared_ptr<ProbeTask> task);
    void pingThreadMain(ProbeTask &task) const;

    std::unique_ptr<NetworkAdapterSource> m_adapters;
    std::unique_ptr<HostResolver> m_resolver;
    std::function<void(tamsel::MethodReply &, const ProbeResult &)> m_onProbeDone;
    // Readable once the handler closes: wakes every probe that waits for its connect.
    int m_closingPipe[2] = {-1, -1};
    std::atomic<bool> m_closing{false};
    QThreadPool m_pool;
};

}  // namespace tesmer
