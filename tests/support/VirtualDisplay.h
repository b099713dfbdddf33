#pragma once

#include <QProcess>
#include <QString>

namespace testutil {

// A virtual X server of the test's own. Xvfb picks a free display number itself
// and tells it once it listens, so any number of tests can start one at a time.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // Whether Xvfb is installed on this machine.
    static bool available();

    bool isRunning() const { return !m_display.isEmpty(); }
    // ":N", for DISPLAY; empty when the server did not start.
    QString display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

}  // namespace testutil
