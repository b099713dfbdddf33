#pragma once

#include "HostResolver.h"
#include "NativeTcpPingHandler.h"

#include "platform/MethodCallHandler.h"

#include <QMutex>
#include <QStringList>

#include <memory>
#include <vector>

namespace pingtest {

// Keeps every answer of one call; any thread may answer.
class RecordingReply final : public tamsel::MethodReply {
public:
    void answer(tamsel::MethodCallAnswer answer) override
    {
        const QMutexLocker lock(&m_mutex);
        m_answers.push_back(std::move(answer));
    }
    // Returns a copy made under the lock, so the caller can walk it while further answers arrive.
    std::vector<tamsel::MethodCallAnswer> answers() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_answers;
    }
    qsizetype count() const
    {
        const QMutexLocker lock(&m_mutex);
        return qsizetype(m_answers.size());
    }

private:
    mutable QMutex m_mutex;
    std::vector<tamsel::MethodCallAnswer> m_answers;
};

// The probe's log lines while it lives.
class PingLog {
public:
    PingLog();
    ~PingLog();
    // A copy would put the previous message handler back a second time.
    PingLog(const PingLog &) = delete;
    PingLog &operator=(const PingLog &) = delete;

    QStringList lines() const;
    bool contains(const QString &fragment) const;
    int count(const QString &fragment) const;
};

// Answers the listed hosts with fixed endpoints (ports included) and records
// what it was asked; any other host fails to resolve.
class FakeResolver final : public tesmer::HostResolver {
public:
    // Kept apart from the resolver so that a test holding the pointer can read the lookups after
    // giving the resolver away.
    struct Shared {
        QMutex mutex;
        QList<QPair<QByteArray, int>> asked;
    };

    FakeResolver(QHash<QByteArray, std::vector<tesmer::ResolvedEndpoint>> names, std::shared_ptr<Shared> shared)
        : m_names(std::move(names)), m_shared(std::move(shared))
    {}
    tesmer::Resolution resolve(const QByteArray &host, int port) const override
    {
        {
            const QMutexLocker lock(&m_shared->mutex);
            m_shared->asked.append({host, port});
        }
        // The port asked for is recorded but does not alter the result: a host listed with port
        // 5000 and asked for with 80 yields 5000. The names stay unchanged after construction, so
        // this needs no lock.
        const auto found = m_names.constFind(host);
        if (found == m_names.constEnd())
            return {{}, QStringLiteral("-2")};
        return {*found, {}};
    }

private:
    QHash<QByteArray, std::vector<tesmer::ResolvedEndpoint>> m_names;
    std::shared_ptr<Shared> m_shared;
};

inline tesmer::ResolvedEndpoint loopback(quint16 port)
{
    return tesmer::ResolvedEndpoint::of(QHostAddress(QHostAddress::LocalHost), port);
}

// The defaults describe an ordinary adapter that is up; tests override just the flag they are
// about.
inline tesmer::NetworkAdapter adapter(const QString &name, quint32 index, const QStringList &ipv4, bool up = true,
                                      bool loopback = false, bool pointToPoint = false)
{
    return {name, index, up, loopback, pointToPoint, ipv4};
}

}  // namespace pingtest
