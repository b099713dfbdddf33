#include "DesktopTestUtil.h"

#include "desktop/PrivateTempFolder.h"
#include "desktop/WindowsAdminStartup.h"
#include "platform/SystemCommands.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>

using namespace tamsel;
using namespace testutil;
using desktoptest::filesIn;

namespace {

// The text of a UTF-16 LE file with its byte-order mark.
QString utf16Text(const QByteArray &bytes)
{
    QString text;
    // Starts at 2 to skip the byte-order mark and takes the low byte first, so 3C 00 becomes '<'.
    // Without the quint8 casts, a low byte of 80 or above would sign-extend where char is signed
    // and spoil the high half. An odd last byte is dropped.
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)));
    return text;
}

// Each element's text by its local name, read with a real XML reader.
std::map<QString, QString> elementTexts(const QByteArray &bytes)
{
    std::map<QString, QString> texts;
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            // Taken before the next readNext, which moves the reader on to another token.
            const QString name = reader.name().toString();
            // Only text right after a start tag counts, and plain whitespace is passed over, so an
            // element holding just indentation and children gets no entry. A name met twice keeps
            // its last text.
            if (reader.readNext() == QXmlStreamReader::Characters && !reader.isWhitespace())
                texts[name] = reader.text().toString();
        }
    }
    // atEnd is also true after a parse error, so a broken document ends the loop early and is
    // caught here.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return texts;
}

// The order of the fields matters: stateDir and folder are built from dir, and commands from clock
// and stateDir, so each must stay below what it uses. Every test gets a fresh fixture, so no task
// or log line carries over to the next.
class WindowsAdminStartupTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ManualClock clock;
    const QString stateDir = dir.filePath(QStringLiteral("wincmd"));
    StandinSystemCommands commands{clock, stateDir};
    // The runtime folder does not exist here, so locate falls back to the tmp folder under data.
    const QString folder =
        PrivateTempFolder::locate(dir.filePath(QStringLiteral("runtime")), dir.filePath(QStringLiteral("data")));
    // The ampersand and angle brackets would break the XML if the path were written unescaped.
    const QString exe = QStringLiteral("/opt/Tom & Jerry <x>/tesmer");

    // An empty path stands for exe. Objects made here share one set of commands and one temp
    // folder.
    WindowsAdminStartup startup(const QString &appName = QStringLiteral("Tamsel"), const QString &path = {})
    {
        return WindowsAdminStartup(commands, PrivateTempFolder(folder), appName, path.isEmpty() ? exe : path);
    }
    QString taskFile(const QString &name) const
    {
        return QDir(stateDir).filePath(QStringLiteral("tasks/") + name + QStringLiteral(".xml"));
    }
    void failVerbs(const QByteArray &lines) const
    {
        // No command may have run yet, in which case the state folder is still missing.
        QDir().mkpath(stateDir);
        writeFile(QDir(stateDir).filePath(QStringLiteral("schtasks-fail.txt")), lines);
    }
    // Each run's arguments, as the stand-in logged them.
    QStringList runs() const
    {
        QStringList out;
        const QByteArray log = readFile(QDir(stateDir).filePath(QStringLiteral("commands.log")));
        // The log holds one JSON object a line; the piece after a final line break is empty and
        // must not reach the parser.
        for (const QByteArray &line : log.split('\n')) {
            if (line.isEmpty())
                continue;
            const Json entry = parseJson(line);
            QStringList args;
            for (const Json &a : entry["args"])
                args << QString::fromStdString(a.get<std::string>());
            // Gives, for example, "schtasks /Query /TN Tamsel_AdminStartup -> 1". Arguments are
            // joined by blanks, so one with a blank inside looks like two.
            out << QString::fromStdString(entry["program"].get<std::string>()) + QLatin1Char(' ')
                       + args.join(QLatin1Char(' ')) + QStringLiteral(" -> ")
                       + QString::number(entry["exitCode"].get<int>());
        }
        return out;
    }
};

TEST_F(WindowsAdminStartupTest, TaskNameReplacesEveryBlank)
{
    // Blanks are neither trimmed nor merged: " a  b " turns into "_a__b_", and the suffix adds its
    // own underscore, which makes two before AdminStartup.
    const std::pair<const char *, const char *> cases[] = {
        {"Tamsel", "Tamsel_AdminStartup"},
        {"Tamsel Client", "Tamsel_Client_AdminStartup"},
        {" a  b ", "_a__b__AdminStartup"},
    };
    for (const auto &[app, task] : cases)
        EXPECT_EQ(QString::fromUtf8(task), startup(QString::fromUtf8(app)).taskName()) << app;
}

TEST_F(WindowsAdminStartupTest, DefinitionIsUtf16WithEscapedNameAndPath)
{
    WindowsAdminStartup s = startup();
    const QString name = QStringLiteral("A&B<C>_AdminStartup");
    const std::optional<QString> path = s.writeTaskXml(name, exe);
    ASSERT_TRUE(path);
    EXPECT_EQ(QFileInfo(*path).absolutePath(), folder);
    const QByteArray bytes = readFile(*path);
    ASSERT_GE(bytes.size(), 4);
    // The byte-order mark FF FE, then '<' with its low byte first. The length is given because the
    // literal holds a zero byte, where a plain C string would end.
    EXPECT_EQ(bytes.left(4), QByteArray("\xFF\xFE\x3C\x00", 4));

    const QString text = utf16Text(bytes);
    EXPECT_EQ(text, WindowsAdminStartup::taskXml(name, exe));
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task version=\"1.4\"")));
    EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
    EXPECT_FALSE(text.contains(QLatin1Char('\r')));

    // Not const, since operator[] inserts: a missing element reads as an empty string and fails
    // its comparison.
    auto texts = elementTexts(bytes);
    EXPECT_EQ(texts[QStringLiteral("Command")], exe);
    EXPECT_EQ(texts[QStringLiteral("Description")],
              QStringLiteral("Auto-start A&B<C>_AdminStartup with admin privileges for TUN mode"));
    // These are ISO 8601 durations: PT10S is ten seconds, and PT0S below is zero, which Task
    // Scheduler takes as no time limit.
    EXPECT_EQ(texts[QStringLiteral("Delay")], QStringLiteral("PT10S"));
    EXPECT_EQ(texts[QStringLiteral("RunLevel")], QStringLiteral("HighestAvailable"));
    EXPECT_EQ(texts[QStringLiteral("LogonType")], QStringLiteral("InteractiveToken"));
    EXPECT_EQ(texts[QStringLiteral("MultipleInstancesPolicy")], QStringLiteral("IgnoreNew"));
    EXPECT_EQ(texts[QStringLiteral("ExecutionTimeLimit")], QStringLiteral("PT0S"));
    EXPECT_EQ(texts[QStringLiteral("Priority")], QStringLiteral("7"));
}

TEST_F(WindowsAdminStartupTest, EnablingTwiceReplacesTheTaskAndLeavesNoXml)
{
    WindowsAdminStartup s = startup();
    const QString name = QStringLiteral("Tamsel_AdminStartup");
    EXPECT_FALSE(runSync(s.isEnabled()));
    EXPECT_TRUE(runSync(s.enable()));
    // The create command names this XML file, so it must exist while schtasks runs and be gone
    // once enable has finished.
    EXPECT_TRUE(filesIn(folder).isEmpty()) << filesIn(folder).join(u' ').toStdString();
    const QByteArray first = readFile(taskFile(name));
    EXPECT_TRUE(first.startsWith(QByteArray("\xFF\xFE\x3C\x00", 4)));
    EXPECT_EQ(elementTexts(first)[QStringLiteral("Command")], exe);
    EXPECT_TRUE(runSync(s.isEnabled()));

    EXPECT_TRUE(runSync(s.enable()));
    EXPECT_TRUE(filesIn(folder).isEmpty());
    const QString xml = QDir(folder).filePath(name + QStringLiteral(".xml"));
    // The first query is isEnabled. The first enable deletes, gets 1, queries to learn whether a
    // task remains, then creates. The next query is isEnabled again. The second enable's delete
    // returns 0, so it goes straight to the create without a query.
    EXPECT_EQ(runs(), (QStringList{
                          QStringLiteral("schtasks /Query /TN %1 -> 1").arg(name),
                          QStringLiteral("schtasks /Delete /TN %1 /F -> 1").arg(name),
                          QStringLiteral("schtasks /Query /TN %1 -> 1").arg(name),
                          QStringLiteral("schtasks /Create /TN %1 /XML %2 /F -> 0").arg(name, xml),
                          QStringLiteral("schtasks /Query /TN %1 -> 0").arg(name),
                          QStringLiteral("schtasks /Delete /TN %1 /F -> 0").arg(name),
                          QStringLiteral("schtasks /Create /TN %1 /XML %2 /F -> 0").arg(name, xml),
                      }));
    // Asked after the log was compared, as this query would add an eighth entry.
    EXPECT_TRUE(runSync(s.isEnabled()));
}

TEST_F(WindowsAdminStartupTest, DisableIsTrueOnlyWhenNoTaskRemains)
{
    WindowsAdminStartup s = startup();
    const QString file = taskFile(QStringLiteral("Tamsel_AdminStartup"));
    // No task at all.
    EXPECT_TRUE(runSync(s.disable()));

    ASSERT_TRUE(runSync(s.enable()));
    EXPECT_TRUE(runSync(s.disable()));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(runSync(s.isEnabled()));

    // A refused delete of a task that does not exist still leaves none.
    failVerbs("delete\n");
    // The query after the failed delete finds no task, and that decides the result.
    EXPECT_TRUE(runSync(s.disable()));

    // A refused delete of a task that does exist leaves it running at logon.
    failVerbs("");
    ASSERT_TRUE(runSync(s.enable()));
    failVerbs("/Delete\n");
    LogCapture log;
    EXPECT_FALSE(runSync(s.disable()));
    EXPECT_TRUE(QFile::exists(file));
    // Both lines are wanted: the first passes on the error text of schtasks, the second reports
    // that the disable as a whole failed.
    EXPECT_TRUE(log.contains(QStringLiteral("[WindowsAdminStartup] 删除任务: ERROR: Access is denied.")));
    EXPECT_TRUE(log.contains(QStringLiteral("[WindowsAdminStartup] 禁用失败: ")));
    EXPECT_TRUE(runSync(s.isEnabled()));
}

TEST_F(WindowsAdminStartupTest, RefusedCreateIsFalseAndLeavesNoXml)
{
    WindowsAdminStartup s = startup();
    failVerbs("create\n");
    LogCapture log;
    EXPECT_FALSE(runSync(s.enable()));
    // The XML was written before the create was refused, so the clean-up has to happen on failure
    // too.
    EXPECT_TRUE(filesIn(folder).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[WindowsAdminStartup] ❌ 任务创建失败: ERROR: Access is denied.")));
    EXPECT_FALSE(runSync(s.isEnabled()));
}

TEST_F(WindowsAdminStartupTest, UnwritableFolderGivesNoTask)
{
    // Handed to the constructor directly, because locate would pick a usable folder instead.
    const QString gone = dir.filePath(QStringLiteral("missing/folder"));
    WindowsAdminStartup s(commands, PrivateTempFolder(gone), QStringLiteral("Tamsel"), exe);
    LogCapture log;
    EXPECT_FALSE(runSync(s.enable()));
    EXPECT_TRUE(log.contains(QStringLiteral("[WindowsAdminStartup] ❌ XML 配置生成失败")));
    // Deletes and queries may come before the XML is written, so only a create is ruled out. An
    // empty list would pass as well; the log line above shows that the XML step was reached.
    for (const QString &run : runs())
        EXPECT_FALSE(run.contains(QStringLiteral("/Create"))) << run.toStdString();
}

TEST_F(WindowsAdminStartupTest, TheProgramThatCannotRunIsAFailure)
{
    StandinSystemCommands missing(clock, stateDir, dir.filePath(QStringLiteral("nowhere")));
    WindowsAdminStartup s(missing, PrivateTempFolder(folder), QStringLiteral("Tamsel"), exe);
    EXPECT_FALSE(runSync(s.isEnabled()));
    EXPECT_FALSE(runSync(s.enable()));
    // A delete that schtasks answers with 1 can still end in true, but a program that never ran
    // says nothing about the task, so disable may not claim that none remains.
    EXPECT_FALSE(runSync(s.disable()));
    EXPECT_TRUE(filesIn(folder).isEmpty());
}

TEST(PrivateTempFolderTest, OwnFolderUnderTheRuntimeFolderElseTheDataFolder)
{
    QTemporaryDir dir;
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString fallback = data + QStringLiteral("/tmp");
    // Qt reports the owner's rights twice, as Owner and as User for the current user, so both sets
    // are listed. The comparison is exact: a single bit for group or others fails it.
    const auto ownerOnly = [](const QString &path) {
        return QFile::permissions(path)
               == (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                   | QFile::ExeUser);
    };
    // No runtime folder.
    EXPECT_EQ(PrivateTempFolder::locate(QString(), data), fallback);
    // A runtime folder that is named but does not exist counts the same as an empty name.
    EXPECT_EQ(PrivateTempFolder::locate(runtime, data), fallback);
    EXPECT_TRUE(ownerOnly(fallback));

    QDir().mkpath(runtime);
    EXPECT_EQ(PrivateTempFolder::locate(runtime, data), runtime + QStringLiteral("/tamsel"));
    EXPECT_TRUE(ownerOnly(runtime + QStringLiteral("/tamsel")));
    // Loosened later: tightened again.
    QFile::setPermissions(runtime + QStringLiteral("/tamsel"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    EXPECT_EQ(PrivateTempFolder::locate(runtime, data), runtime + QStringLiteral("/tamsel"));
    EXPECT_TRUE(ownerOnly(runtime + QStringLiteral("/tamsel")));

    // A link under the fixed name is never followed.
    const QString other = dir.filePath(QStringLiteral("runtime2"));
    QDir().mkpath(other);
    // The link is made first and its target right after, so by the time of the call it leads to a
    // real folder. It is turned down for being a link, not for leading nowhere.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), other + QStringLiteral("/tamsel")));
    QDir().mkpath(dir.filePath(QStringLiteral("elsewhere")));
    EXPECT_EQ(PrivateTempFolder::locate(other, data), fallback);

    const PrivateTempFolder folder(fallback);
    QString error;
    ASSERT_EQ(folder.write(QStringLiteral("a.bin"), "abc", &error), fallback + QStringLiteral("/a.bin"));
    EXPECT_EQ(readFile(fallback + QStringLiteral("/a.bin")), QByteArray("abc"));
    EXPECT_FALSE(PrivateTempFolder(dir.filePath(QStringLiteral("none"))).write(QStringLiteral("a"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    // Exactly one file: a write may leave no helper file beside its result.
    EXPECT_EQ(desktoptest::filesIn(fallback), QStringList{QStringLiteral("a.bin")});
}

}  // namespace
