/*
 * Manages a logon task of the Windows Task Scheduler by running schtasks and reading its exit
 * codes. Each operation builds its argument list, awaits the command, and checks first whether
 * there was an answer at all and only then what the exit code says. Enabling deletes the old task,
 * writes an XML definition to the private folder, lets schtasks import it and removes the file
 * again. Disabling is a delete that, when it fails, is settled by a query. All of them use the
 * same cached task name.
 */
#include "desktop/WindowsAdminStartup.h"

#include "platform/SystemCommands.h"
#include "util/Log.h"

#include <QFile>
#include <QStringList>

namespace tamsel {
namespace {

const QString kSchtasks = QStringLiteral("schtasks");

void log(const QString &text)
{
    appLog(QStringLiteral("[WindowsAdminStartup] ") + text);
}

QString outputText(const CommandResult &result)
{
    return QString::fromLocal8Bit(result.output).trimmed();
}

// Why a command gave no answer: it did not run, or it was stopped.
bool unanswered(const CommandResult &result)
{
    // The exit code means something only when this is false, so callers test this first.
    return !result.started || !result.error.isEmpty();
}

// For log lines only: the argument lists carry the bare name, since each list element is one
// argument by itself.
QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Built outside the coroutines: g++ 12 cannot keep a braced list of literals
// alive across a suspension.
QStringList queryArguments(const QString &name)
{
    return {QStringLiteral("/Query"), QStringLiteral("/TN"), name};
}

QStringList deleteArguments(const QString &name)
{
    // With /F schtasks deletes without asking for a confirmation, which nobody could give here.
    return {QStringLiteral("/Delete"), QStringLiteral("/TN"), name, QStringLiteral("/F")};
}

QStringList createArguments(const QString &name, const QString &file)
{
    // Here /F overwrites a task of the same name, so the creation does not depend on the delete
    // that enable() runs before it.
    return {QStringLiteral("/Create"), QStringLiteral("/TN"), name, QStringLiteral("/XML"), file, QStringLiteral("/F")};
}

// The file name keeps the task name but cannot leave the folder.
QString xmlFileName(const QString &name)
{
    QString file = name;
    // Both characters separate folders on Windows, so a name like a/b\c becomes a_b_c.xml.
    file.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    // A name of two dots becomes "_..", and with the ending "_...xml", an ordinary file name.
    if (file.startsWith(QLatin1Char('.')))
        file.prepend(QLatin1Char('_'));
    return file + QStringLiteral(".xml");
}

}  // namespace

WindowsAdminStartup::WindowsAdminStartup(SystemCommands &commands, PrivateTempFolder folder, QString appName,
                                         QString executablePath)
    : m_commands(commands), m_folder(std::move(folder)), m_appName(std::move(appName)),
      m_executablePath(std::move(executablePath))
{}

QString WindowsAdminStartup::taskNameFor(const QString &appName)
{
    // A copy, because replace() works in place. "My App" gives "My_App_AdminStartup".
    QString name = appName;
    return name.replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral("_AdminStartup");
}

QString WindowsAdminStartup::taskName()
{
    // Computed at the first use and kept, so that create, query and delete all mean the same task.
    if (!m_taskName)
        m_taskName = taskNameFor(m_appName);
    return *m_taskName;
}

QString WindowsAdminStartup::taskXml(const QString &name, const QString &executablePath)
{
    // Indents by two blanks per level, so depth 3 gives six. The value goes in as it is, and the
    // caller must escape it. Tag and value are passed in one arg() call, so a "%1" inside a path
    // is not taken for a placeholder.
    const auto element = [](int depth, const char *tag, const QString &value) {
        return QString(depth * 2, QLatin1Char(' ')) + QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), value);
    };
    // An ampersand or angle bracket in the name would otherwise break the XML.
    const QString description =
        QStringLiteral("Auto-start ") + name.toHtmlEscaped() + QStringLiteral(" with admin privileges for TUN mode");
    // The header declares UTF-16, so this text must go through utf16LittleEndian before it is
    // written. The trigger names no user and waits ten seconds (PT10S) after a logon.
    // HighestAvailable gives the highest rights the user has, and InteractiveToken runs the task
    // only in the session of a logged-on user.
    QStringList lines = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"),
        QStringLiteral("<Task version=\"1.4\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"),
        QStringLiteral("  <RegistrationInfo>"),
        element(2, "Description", description),
        QStringLiteral("  </RegistrationInfo>"),
        QStringLiteral("  <Triggers>"),
        QStringLiteral("    <LogonTrigger>"),
        element(3, "Enabled", QStringLiteral("true")),
        element(3, "Delay", QStringLiteral("PT10S")),
        QStringLiteral("    </LogonTrigger>"),
        QStringLiteral("  </Triggers>"),
        QStringLiteral("  <Principals>"),
        QStringLiteral("    <Principal id=\"Author\">"),
        element(3, "LogonType", QStringLiteral("InteractiveToken")),
        element(3, "RunLevel", QStringLiteral("HighestAvailable")),
        QStringLiteral("    </Principal>"),
        QStringLiteral("  </Principals>"),
        QStringLiteral("  <Settings>"),
    };
    // These keep a long-running program alive: PT0S means no time limit, the two battery entries
    // let it start and stay on battery power, and IgnoreNew drops a second start while one
    // instance is running.
    const char *const settings[][2] = {
        {"MultipleInstancesPolicy", "IgnoreNew"},
        {"DisallowStartIfOnBatteries", "false"},
        {"StopIfGoingOnBatteries", "false"},
        {"AllowHardTerminate", "true"},
        {"StartWhenAvailable", "true"},
        {"RunOnlyIfNetworkAvailable", "false"},
        {"AllowStartOnDemand", "true"},
        {"Enabled", "true"},
        {"Hidden", "false"},
        {"RunOnlyIfIdle", "false"},
        {"WakeToRun", "false"},
        {"ExecutionTimeLimit", "PT0S"},
        {"Priority", "7"},
    };
    for (const auto &setting : settings)
        lines << element(2, setting[0], QLatin1String(setting[1]));
    lines << QStringLiteral("  </Settings>") << QStringLiteral("  <Actions Context=\"Author\">")
          << QStringLiteral("    <Exec>") << element(3, "Command", executablePath.toHtmlEscaped())
          << QStringLiteral("    </Exec>") << QStringLiteral("  </Actions>") << QStringLiteral("</Task>");
    return lines.join(QLatin1Char('\n'));
}

QByteArray WindowsAdminStartup::utf16LittleEndian(const QString &text)
{
    QByteArray bytes;
    // Two bytes for the mark and two for each unit.
    bytes.reserve(2 + text.size() * 2);
    bytes.append(char(0xFF)).append(char(0xFE));
    // A QString already holds UTF-16 units, so a surrogate pair passes through as two units. The
    // low byte goes first whatever the byte order of the machine: "A" gives FF FE 41 00.
    for (const QChar unit : text) {
        bytes.append(char(unit.unicode() & 0xFF));
        bytes.append(char(unit.unicode() >> 8));
    }
    return bytes;
}

std::optional<QString> WindowsAdminStartup::writeTaskXml(const QString &name, const QString &executablePath)
{
    QString error;
    // Only the file name is altered by xmlFileName; the description inside keeps the name as
    // given.
    const std::optional<QString> path =
        m_folder.write(xmlFileName(name), utf16LittleEndian(taskXml(name, executablePath)), &error);
    if (!path) {
        log(QStringLiteral("生成 XML 失败: ") + error);
        return std::nullopt;
    }
    log(QStringLiteral("XML 配置已生成 (UTF-16 LE): ") + *path);
    return path;
}

QCoro::Task<bool> WindowsAdminStartup::isEnabled()
{
    const QString name = taskName();
    const CommandResult result = co_await m_commands.run(kSchtasks, queryArguments(name));
    // No answer counts as not enabled, although the task may exist.
    if (unanswered(result)) {
        log(QStringLiteral("检查任务失败: ") + result.error);
        co_return false;
    }
    // A query by name exits with 0 only when the task is found.
    const bool exists = result.exitCode == 0;
    log(QStringLiteral("任务 ") + quoted(name) + QStringLiteral(" 存在: ")
        + (exists ? QStringLiteral("true") : QStringLiteral("false")));
    co_return exists;
}

// The name is taken by value, so the coroutine owns it across its suspensions whatever the caller
// does with its string.
QCoro::Task<bool> WindowsAdminStartup::deleteTask(QString name)
{
    const CommandResult result = co_await m_commands.run(kSchtasks, deleteArguments(name));
    if (unanswered(result)) {
        log(QStringLiteral("删除任务异常: ") + result.error);
        co_return false;
    }
    if (result.exitCode == 0) {
        log(QStringLiteral("任务 ") + quoted(name) + QStringLiteral(" 已删除"));
        co_return true;
    }
    log(QStringLiteral("删除任务: ") + outputText(result));
    // A task that never existed is as good as deleted; one the delete could not
    // remove is still there and still starts at logon.
    const CommandResult query = co_await m_commands.run(kSchtasks, queryArguments(name));
    // Without an answer the task may still be there, so the delete is not reported as done.
    if (unanswered(query)) {
        log(QStringLiteral("检查任务失败: ") + query.error);
        co_return false;
    }
    // A task never created fails both the delete and the query, which gives true. One whose delete
    // was denied is still found with exit code 0, which gives false.
    co_return query.exitCode != 0;
}

QCoro::Task<bool> WindowsAdminStartup::enable()
{
    const QString name = taskName();
    log(QStringLiteral("创建任务: ") + name);
    log(QStringLiteral("程序路径: ") + m_executablePath);
    // The result is left aside: a task that survives this is overwritten by the creation.
    co_await deleteTask(name);

    const std::optional<QString> xml = writeTaskXml(name, m_executablePath);
    if (!xml) {
        log(QStringLiteral("❌ XML 配置生成失败"));
        co_return false;
    }
    const CommandResult result = co_await m_commands.run(kSchtasks, createArguments(name, *xml));
    // The file is needed only while schtasks runs. It is removed before the result is judged, so
    // the failure returns below do not leave it behind, and a failed removal is logged without
    // changing the answer.
    QFile file(*xml);
    if (!file.remove())
        appLog(QStringLiteral("[WindowsAdminStartupService] Error: ") + *xml + QStringLiteral(": ")
               + file.errorString());

    if (unanswered(result)) {
        log(QStringLiteral("创建任务异常: ") + result.error);
        co_return false;
    }
    if (result.exitCode != 0) {
        // Standard output and error arrive merged, so one line carries both.
        log(QStringLiteral("❌ 任务创建失败: ") + outputText(result));
        co_return false;
    }
    log(QStringLiteral("✅ 任务创建成功"));
    co_return true;
}

QCoro::Task<bool> WindowsAdminStartup::disable()
{
    // True also when there was no task to begin with, so disabling twice succeeds twice.
    const bool gone = co_await deleteTask(taskName());
    if (!gone)
        log(QStringLiteral("禁用失败: ") + QStringLiteral("the task ") + quoted(taskName())
            + QStringLiteral(" still exists"));
    co_return gone;
}

}  // namespace tamsel
