/*
 * Runs the schtasks program that lies beside the test binary and judges it by exit code, messages
 * and the files it leaves behind. Each test has a temporary state folder, announced to the child
 * process through an environment variable. Task definitions are written to a file, handed over by
 * path and then looked for in the folder's tasks directory. The same folder holds the command log
 * and an optional list of verbs that are to fail.
 */
#include "support/TestUtil.h"

#include "util/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testutil;

namespace {

// Writes each UTF-16 unit low byte first, so "A" becomes 41 00; the mark FF FE in front announces
// that order. Characters beyond 16 bits come out as their two surrogates.
QByteArray utf16(const QString &text, bool bom = true)
{
    QByteArray bytes = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

// The argument is inserted without XML escaping, so "a&b" yields a malformed document and
// "a&amp;b" a well-formed one.
const QString kTask =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                   "<Task version=\"1.4\"><Actions><Exec><Command>%1</Command></Exec></Actions></Task>");

class SchtasksStandinTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Initialised from dir, which therefore has to be declared before it.
    const QString state = dir.filePath(QStringLiteral("state"));

    // The variable belongs to the whole process and is inherited by the programs it starts. It
    // must be set before the first run, and the destructor removes it so that it does not reach
    // later tests.
    SchtasksStandinTest() { qputenv("TAMSEL_WINCMD_DIR", state.toLocal8Bit()); }
    ~SchtasksStandinTest() override { qunsetenv("TAMSEL_WINCMD_DIR"); }

    CommandResult schtasks(const QStringList &args)
    {
        return runCommand(QCoreApplication::applicationDirPath() + QStringLiteral("/schtasks"), args);
    }
    // Each call overwrites the same file, so a returned path stands for the latest definition
    // only.
    QString xml(const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("def.xml"));
        writeFile(path, bytes);
        return path;
    }
    CommandResult create(const QString &name, const QByteArray &bytes, bool force)
    {
        QStringList args = {QStringLiteral("/Create"), QStringLiteral("/TN"), name, QStringLiteral("/XML"), xml(bytes)};
        if (force)
            args << QStringLiteral("/F");
        return schtasks(args);
    }
    CommandResult query(const QString &name)
    {
        return schtasks({QStringLiteral("/Query"), QStringLiteral("/TN"), name});
    }
    CommandResult remove(const QString &name)
    {
        return schtasks({QStringLiteral("/Delete"), QStringLiteral("/TN"), name, QStringLiteral("/F")});
    }
    // Takes the file name as stored, which differs from the task name when characters are encoded:
    // ".hidden" is found under "%2Ehidden".
    QString stored(const QString &file) const
    {
        return state + QStringLiteral("/tasks/") + file + QStringLiteral(".xml");
    }
};

TEST_F(SchtasksStandinTest, CreateQueryDelete)
{
    const QString name = QStringLiteral("Tamsel_AdminStartup");
    const QByteArray first = utf16(kTask.arg(QStringLiteral("/a")));
    const QByteArray second = utf16(kTask.arg(QStringLiteral("/b")));

    CommandResult r = query(name);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ERROR: The system cannot find the file specified.\n");

    r = create(name, first, false);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "SUCCESS: The scheduled task \"Tamsel_AdminStartup\" has successfully been created.\n");
    EXPECT_EQ(readFile(stored(name)), first);
    EXPECT_EQ(query(name).exitCode, 0);

    // Without /F an existing task stays; with it the new definition replaces it.
    r = create(name, second, false);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("ERROR: "));
    EXPECT_EQ(readFile(stored(name)), first);
    EXPECT_EQ(create(name, second, true).exitCode, 0);
    EXPECT_EQ(readFile(stored(name)), second);

    r = remove(name);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "SUCCESS: The scheduled task \"Tamsel_AdminStartup\" was successfully deleted.\n");
    EXPECT_FALSE(QFile::exists(stored(name)));
    r = remove(name);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ERROR: The system cannot find the file specified.\n");

    // Options in any case; one log line per run, usage errors too.
    EXPECT_EQ(
        schtasks({QStringLiteral("/create"), QStringLiteral("/tn"), name, QStringLiteral("/xml"), xml(first)}).exitCode,
        0);
    EXPECT_EQ(schtasks({QStringLiteral("/QUERY"), QStringLiteral("/TN"), name}).exitCode, 0);
    // Deleting without /F is refused, unlike in remove(), which always passes it. The run still
    // has to appear in the log.
    EXPECT_EQ(schtasks({QStringLiteral("/Delete"), QStringLiteral("/TN"), name}).exitCode, 1);
    QStringList logged;
    // The newline at the end of the log leaves an empty last piece, which is skipped because it is
    // not JSON. The first argument is the verb exactly as typed, so "/create" and "/Create" stay
    // distinct in the list below.
    for (const QByteArray &line : readFile(state + QStringLiteral("/commands.log")).split('\n')) {
        if (!line.isEmpty())
            logged << QString::fromStdString(tamsel::parseJson(line)["args"][0].get<std::string>());
    }
    EXPECT_EQ(logged, (QStringList{QStringLiteral("/Query"), QStringLiteral("/Create"), QStringLiteral("/Query"),
                                   QStringLiteral("/Create"), QStringLiteral("/Create"), QStringLiteral("/Delete"),
                                   QStringLiteral("/Delete"), QStringLiteral("/create"), QStringLiteral("/QUERY"),
                                   QStringLiteral("/Delete")}));
}

TEST_F(SchtasksStandinTest, OnlyWellFormedUtf16TaskDefinitionsAreTaken)
{
    const QString good = kTask.arg(QStringLiteral("x"));
    // Most cases damage one thing in a valid definition. chopped(7) cuts off exactly "</Task>",
    // and the extra 'x' leaves half a UTF-16 unit at the end.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8", good.toUtf8()},
        {"no byte-order mark", utf16(good, false)},
        {"odd length", utf16(good) + 'x'},
        {"root is not Task", utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Job/>"))},
        {"unclosed", utf16(good.chopped(7))},
        {"unescaped ampersand", utf16(kTask.arg(QStringLiteral("a&b")))},
        {"empty", QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Passing /F rules out an existing task as the reason for the refusal.
        const CommandResult r = create(QStringLiteral("T"), c.bytes, true);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.startsWith("ERROR: ")) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(stored(QStringLiteral("T"))));
    }
    const CommandResult missing = schtasks({QStringLiteral("/Create"), QStringLiteral("/TN"), QStringLiteral("T"),
                                            QStringLiteral("/XML"), dir.filePath(QStringLiteral("none.xml"))});
    EXPECT_EQ(missing.exitCode, 1);
    // Succeeds without /F, which also shows that none of the refused definitions left a task named
    // T.
    EXPECT_EQ(create(QStringLiteral("T"), utf16(kTask.arg(QStringLiteral("a&amp;b"))), false).exitCode, 0);
}

TEST_F(SchtasksStandinTest, FailFileDeniesItsVerbs)
{
    const QByteArray def = utf16(kTask.arg(QStringLiteral("x")));
    ASSERT_EQ(create(QStringLiteral("T"), def, false).exitCode, 0);
    // The two lines show the tolerated spellings: the slash, letter case and surrounding blanks do
    // not matter. The file is written after the first create, which must succeed.
    writeFile(state + QStringLiteral("/schtasks-fail.txt"), "delete\n /Query \n");
    for (const CommandResult &r : {remove(QStringLiteral("T")), query(QStringLiteral("T"))}) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "ERROR: Access is denied.\n");
    }
    // A denied delete must leave the task in place, and a verb that is not listed keeps working.
    EXPECT_TRUE(QFile::exists(stored(QStringLiteral("T"))));
    EXPECT_EQ(create(QStringLiteral("T"), def, true).exitCode, 0);
}

TEST_F(SchtasksStandinTest, NamesStayInsideTheTasksFolder)
{
    const QByteArray def = utf16(kTask.arg(QStringLiteral("x")));
    // A leading dot, slashes, backslashes and percent signs are encoded. In "../escape" the second
    // dot stays, giving "%2E.%2Fescape". Encoding "%" itself keeps "50%" apart from a name that
    // already contains "%25".
    const std::pair<const char *, const char *> cases[] = {
        {"../escape", "%2E.%2Fescape"}, {"a\\b", "a%5Cb"}, {".hidden", "%2Ehidden"}, {"50%", "50%25"},
        {"A&B <x>", "A&B <x>"},
    };
    for (const auto &[name, file] : cases) {
        SCOPED_TRACE(name);
        ASSERT_EQ(create(QString::fromUtf8(name), def, false).exitCode, 0);
        EXPECT_TRUE(QFile::exists(stored(QString::fromUtf8(file))));
        EXPECT_EQ(query(QString::fromUtf8(name)).exitCode, 0);
        EXPECT_EQ(remove(QString::fromUtf8(name)).exitCode, 0);
    }
    // This is where "tasks/../escape.xml" would have ended up had the name been used unencoded.
    EXPECT_FALSE(QFile::exists(state + QStringLiteral("/escape.xml")));
}

TEST_F(SchtasksStandinTest, BadUsageIsAnError)
{
    // In order: no verb, an unknown verb, no task name, /TN without a value, /Create without a
    // definition, an option that does not belong to the verb, and an unknown option.
    const QList<QStringList> cases = {
        {},
        {QStringLiteral("/Run"), QStringLiteral("/TN"), QStringLiteral("T")},
        {QStringLiteral("/Query")},
        {QStringLiteral("/Query"), QStringLiteral("/TN")},
        {QStringLiteral("/Create"), QStringLiteral("/TN"), QStringLiteral("T")},
        {QStringLiteral("/Query"), QStringLiteral("/TN"), QStringLiteral("T"), QStringLiteral("/XML"),
         QStringLiteral("f")},
        {QStringLiteral("/Delete"), QStringLiteral("/TN"), QStringLiteral("T"), QStringLiteral("/X")},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const CommandResult r = schtasks(args);
        EXPECT_EQ(r.exitCode, 1);
        // The exit code alone would prove little, since no task T exists and a well-formed query
        // would fail with 1 as well. The word "Invalid" shows that the arguments were rejected.
        EXPECT_TRUE(r.err.startsWith("ERROR: Invalid")) << r.err.toStdString();
    }
}

}  // namespace
