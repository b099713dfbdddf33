// The stand-in for Windows' schtasks, enough of it for the start-at-login task:
//
//   schtasks /Create /TN NAME /XML FILE [/F]
//   schtasks /Query /TN NAME
//   schtasks /Delete /TN NAME /F
//
// Options in any case. A created task is its definition, kept as tasks/NAME.xml in
// the state folder; only a well-formed UTF-16 file (FF FE, root element Task) is
// taken. A verb ("create", "query", "delete") on a line of the optional
// schtasks-fail.txt makes that command fail as a denied access would. Exit codes
// as on Windows: 0 on success, 1 on any failure with the real tool's text on
// standard error.

#include "WincmdState.h"

#include "platform/AppFolders.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <variant>

using namespace tamsel;
using namespace tamsel::standin;

namespace {

const QString kDenied = QStringLiteral("ERROR: Access is denied.");
const QString kNoTask = QStringLiteral("ERROR: The system cannot find the file specified.");

struct Request {
    QString verb;  // "create", "query", "delete"
    QString name;
    QString xmlFile;
    bool force = false;
};

int usageError(const QString &verb, const QString &problem = QStringLiteral("ERROR: Invalid syntax."))
{
    printError(problem);
    printError(verb.isEmpty() ? QStringLiteral("Type \"SCHTASKS /?\" for usage.")
                              : QStringLiteral("Type \"SCHTASKS /%1 /?\" for usage.").arg(verb.toUpper()));
    return 1;
}

std::variant<Request, int> parse(const QStringList &arguments)
{
    Request request;
    const QString first = arguments.value(0).toLower();
    if (first != QLatin1String("/create") && first != QLatin1String("/query") && first != QLatin1String("/delete"))
        return usageError({}, QStringLiteral("ERROR: Invalid argument/option - '%1'.").arg(arguments.value(0)));
    request.verb = first.mid(1);
    bool named = false;
    bool hasXml = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString option = arguments[i].toLower();
        const bool takesXml = option == QLatin1String("/xml") && request.verb == QLatin1String("create");
        if (option == QLatin1String("/f") && request.verb != QLatin1String("query")) {
            request.force = true;
            continue;
        }
        if (option != QLatin1String("/tn") && !takesXml)
            return usageError(request.verb, QStringLiteral("ERROR: Invalid argument/option - '%1'.").arg(arguments[i]));
        if (i + 1 >= arguments.size())
            return usageError(request.verb,
                              QStringLiteral("ERROR: Invalid syntax. Value expected for '%1'.").arg(arguments[i]));
        const QString value = arguments[++i];
        if (takesXml) {
            request.xmlFile = value;
            hasXml = true;
        } else {
            request.name = value;
            named = true;
        }
    }
    if (!named || request.name.isEmpty())
        return usageError(request.verb, QStringLiteral("ERROR: Invalid syntax. Mandatory option '/tn' is missing."));
    if (request.verb == QLatin1String("create") && (!hasXml || request.xmlFile.isEmpty()))
        return usageError(request.verb, QStringLiteral("ERROR: Invalid syntax. Mandatory option '/xml' is missing."));
    // Without /F the real tool asks on the console, which nobody answers here.
    if (request.verb == QLatin1String("delete") && !request.force)
        return usageError(request.verb, QStringLiteral("ERROR: Invalid syntax. Option '/f' is required here."));
    return request;
}

// A verb on a line of schtasks-fail.txt, with or without its "/".
bool deniedByTest(const WincmdState &state, const QString &verb)
{
    QFile file(QDir(state.dir()).filePath(QStringLiteral("schtasks-fail.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('/')))
            line.remove(0, 1);
        if (line.compare(verb, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The task's file in tasks/: the name as it is, except what could leave the folder.
QString taskFile(const WincmdState &state, const QString &name)
{
    QString file;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('%') || c.unicode() < 0x20)
            file += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            file += c;
    }
    if (file.startsWith(QLatin1Char('.')))
        file.replace(0, 1, QStringLiteral("%2E"));
    const QString dir = ensurePrivateDir(QDir(state.dir()).filePath(QStringLiteral("tasks")));
    return QDir(dir).filePath(file + QStringLiteral(".xml"));
}

// Empty when the definition is a UTF-16 little-endian file with a byte-order mark,
// well-formed, with the root element Task; else what is wrong with it.
QString definitionProblem(const QByteArray &bytes)
{
    if (bytes.size() < 2 || quint8(bytes[0]) != 0xFF || quint8(bytes[1]) != 0xFE || bytes.size() % 2 != 0)
        return QStringLiteral("not UTF-16 LE with a byte-order mark");
    QXmlStreamReader reader(bytes);
    bool root = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && !root) {
            if (reader.name() != QLatin1String("Task"))
                return QStringLiteral("the root element is %1, not Task").arg(reader.name());
            root = true;
        }
    }
    if (reader.hasError())
        return QStringLiteral("(%1,%2): %3")
            .arg(reader.lineNumber())
            .arg(reader.columnNumber())
            .arg(reader.errorString());
    return root ? QString() : QStringLiteral("no root element");
}

int create(const WincmdState &state, const Request &request)
{
    QFile source(request.xmlFile);
    if (!source.open(QIODevice::ReadOnly)) {
        printError(kNoTask);
        return 1;
    }
    const QByteArray bytes = source.readAll();
    const QString problem = definitionProblem(bytes);
    if (!problem.isEmpty()) {
        printError(QStringLiteral("ERROR: The task XML is malformed."));
        printError(problem);
        return 1;
    }
    const QString path = taskFile(state, request.name);
    if (QFile::exists(path) && !request.force) {
        printError(QStringLiteral("ERROR: Cannot create a file when that file already exists."));
        return 1;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        printError(kDenied);
        return 1;
    }
    printOut(QStringLiteral("SUCCESS: The scheduled task \"%1\" has successfully been created.").arg(request.name));
    return 0;
}

int query(const WincmdState &state, const Request &request)
{
    if (!QFile::exists(taskFile(state, request.name))) {
        printError(kNoTask);
        return 1;
    }
    printOut(QString());
    printOut(QStringLiteral("Folder: \\"));
    printOut(QStringLiteral("TaskName                                 Next Run Time          Status"));
    printOut(QStringLiteral("======================================== ====================== ==============="));
    printOut(request.name.leftJustified(40) + QStringLiteral(" N/A                    Ready"));
    return 0;
}

int remove(const WincmdState &state, const Request &request)
{
    QFile file(taskFile(state, request.name));
    if (!file.exists()) {
        printError(kNoTask);
        return 1;
    }
    if (!file.remove()) {
        printError(kDenied);
        return 1;
    }
    printOut(QStringLiteral("SUCCESS: The scheduled task \"%1\" was successfully deleted.").arg(request.name));
    return 0;
}

int schtasks(const WincmdState &state, const QStringList &arguments)
{
    const auto parsed = parse(arguments);
    if (const int *code = std::get_if<int>(&parsed))
        return *code;
    const Request &request = std::get<Request>(parsed);
    if (deniedByTest(state, request.verb)) {
        printError(kDenied);
        return 1;
    }
    if (request.verb == QLatin1String("create"))
        return create(state, request);
    if (request.verb == QLatin1String("query"))
        return query(state, request);
    return remove(state, request);
}

}  // namespace

int main(int argc, char **argv)
{
    return WincmdState::run(QStringLiteral("schtasks"), argc, argv, schtasks);
}
