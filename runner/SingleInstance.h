#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace tesmer {

// One instance per user: a lock file and a local socket in the user's private
// runtime folder. A second start asks the first, over the socket, to show
// itself, and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,
        AlreadyRunning,
        // The lock could not be taken for another reason: run without the guard.
        Unguarded,
    };

    static inline const QByteArray kWakeMessage = QByteArrayLiteral("wake");

    explicit SingleInstance(const QString &directory, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Needs no application object.
    Claim claim();
    // Serves wake requests; call once the application object exists.
    bool listen();

    QString socketPath() const { return m_socketPath; }

    // Asks the running instance to show its window; false when it did not answer.
    static bool sendWake(const QString &socketPath, int timeoutMs = 3000);
    // The user's private runtime folder.
    static QString runtimeDirectory();

signals:
    void wakeRequested();

private:
    void onNewConnection();

    QString m_lockPath;
    QString m_socketPath;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

}  // namespace tesmer
