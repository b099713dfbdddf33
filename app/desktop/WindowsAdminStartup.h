#pragma once

#include "desktop/PrivateTempFolder.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

class SystemCommands;

// Start-at-login with administrator rights (TUN mode needs them): a scheduled
// task that runs the executable at every logon at the highest run level. The
// truth is the task itself, asked afresh each time. Nothing here throws: every
// failure is logged and answered as false (or nothing).
class WindowsAdminStartup {
public:
    WindowsAdminStartup(SystemCommands &commands, PrivateTempFolder folder, QString appName, QString executablePath);

    // The application name with every blank as "_", then "_AdminStartup".
    QString taskName();
    // The task exists.
    QCoro::Task<bool> isEnabled();
    // Replaces any old task with a new one; true when it was created.
    QCoro::Task<bool> enable();
    // True only when no task remains afterwards.
    QCoro::Task<bool> disable();
    // True when no task of that name remains: a failed delete asks whether it still exists.
    QCoro::Task<bool> deleteTask(QString name);
    // The task definition written to the private folder; nothing on failure.
    std::optional<QString> writeTaskXml(const QString &name, const QString &executablePath);

    static QString taskNameFor(const QString &appName);
    // The task definition as text, name and path escaped for XML.
    static QString taskXml(const QString &name, const QString &executablePath);
    // UTF-16 little-endian with the byte-order mark FF FE.
    static QByteArray utf16LittleEndian(const QString &text);

private:
    SystemCommands &m_commands;
    PrivateTempFolder m_folder;
    QString m_appName;
    QString m_executablePath;
    std::optional<QString> m_taskName;
};

}  // namespace tamsel
