#pragma once

#include "core/ControllerSecret.h"
#include "core/CorePorts.h"
#include "net/NetTestUtil.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QByteArray>
#include <QString>

namespace coretest {

using Reply = testutil::HttpFixtureReply;

// What Qt says when nobody listens on the port.
inline const QString kRefused = QStringLiteral("Connection refused");

// A stand-in controller on an ephemeral port, a manual clock and the log of the test.
struct ControllerEnv {
    ControllerEnv() { secret.set(QStringLiteral("Ab3dEf6hIj9kLm2n")); }

    tamsel::CorePorts ports() const { return tamsel::CorePorts::standard().withControllerPort(server.port()); }
    // Every request gets this reply.
    void answer(Reply reply)
    {
        server.setFallback([reply](const testutil::HttpFixtureRequest &) { return reply; });
    }
    // Later connects are refused.
    void refuse() { server.close(); }
    // No log line ever shows the secret.
    bool secretLogged() const { return !secret.isEmpty() && logs.contains(secret.value()); }

    tamsel::ManualClock clock;
    testutil::HttpFixtureServer server;
    tamsel::ControllerSecret secret;
    tamsel::LogCapture logs;
};

inline Reply replyWith(int status, QByteArray contentType, QByteArray body)
{
    Reply reply;
    reply.status = status;
    if (!contentType.isEmpty())
        reply.withHeader("Content-Type", std::move(contentType));
    reply.body = std::move(body);
    return reply;
}

}  // namespace coretest
