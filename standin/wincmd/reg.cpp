// The stand-in for Windows' reg, enough of it for the per-user proxy settings:
//
//   reg add KEY /v NAME [/t REG_SZ|REG_DWORD] [/d DATA] [/f]
//   reg delete KEY /v NAME [/f]
//   reg query KEY /v NAME
//
// Options in any case. The values live in the state folder's registry.json
// (see platform/StandinRegistry). A line "VERB NAME" in the optional reg-fail.txt makes
// that command fail as a denied access would. Exit codes as on Windows: 0 on
// success, 1 on any failure with the real tool's text on standard error.

#include "WincmdState.h"

#include "platform/StandinRegistry.h"

#include <QDir>
#include <QFile>

#include <optional>
#include <variant>

using namespace tamsel;
using namespace tamsel::standin;

namespace {

const QString kNotFound = QStringLiteral("ERROR: The system was unable to find the specified registry key or value.");
const QString kDenied = QStringLiteral("ERROR: Access is denied.");
const QString kSuccess = QStringLiteral("The operation completed successfully.");

// One parsed command line. The defaults apply when an option is left out: without /t the type is
// REG_SZ, without /d the data is empty.
struct Request {
    QString verb;  // "add", "delete", "query"
    QString key;   // canonical
    QString name;
    QString type = QStringLiteral("REG_SZ");
    QString data;
};

int usageError(const QString &verb)
{
    printError(QStringLiteral("ERROR: Invalid syntax."));
    printError(QStringLiteral("Type \"REG %1 /?\" for usage.").arg(verb.toUpper()));
    return 1;
}

// Yields either a complete request or the exit code to end with; in the second case the error text
// is already printed, so the caller just returns the code.
std::variant<Request, int> parse(const QStringList &arguments)
{
    // value(0) instead of an index, since the list may be empty here.
    if (arguments.size() < 2)
        return usageError(arguments.value(0));
    Request request;
    request.verb = arguments[0].toLower();
    if (request.verb != QLatin1String("add") && request.verb != QLatin1String("delete")
        && request.verb != QLatin1String("query"))
        return usageError(arguments[0]);
    const std::optional<QString> key = StandinRegistry::canonicalKey(arguments[1]);
    if (!key) {
        printError(QStringLiteral("ERROR: Invalid key name."));
        printError(QStringLiteral("Type \"REG %1 /?\" for usage.").arg(request.verb.toUpper()));
        return 1;
    }
    request.key = *key;
    bool named = false;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString option = arguments[i].toLower();
        // Nothing here asks before it overwrites or deletes, so /f is accepted without effect. For
        // query it falls through to the usage error.
        if (option == QLatin1String("/f") && request.verb != QLatin1String("query"))
            continue;
        const bool takesValue = option == QLatin1String("/v")
                                || (request.verb == QLatin1String("add")
                                    && (option == QLatin1String("/t") || option == QLatin1String("/d")));
        // Refuses unknown options, /t or /d outside add, and an option at the end without its
        // value: in "add KEY /v" the option has index 2 and the size is 3, so 2 + 1 >= 3.
        if (!takesValue || i + 1 >= arguments.size())
            return usageError(request.verb);
        // Steps over the value, so it is never read as an option itself: "/d /f" stores the text
        // "/f". When an option is repeated, the last one wins.
        const QString value = arguments[++i];
        if (option == QLatin1String("/v")) {
            request.name = value;
            named = true;
        } else if (option == QLatin1String("/t")) {
            request.type = value.toUpper();
        } else {
            request.data = value;
        }
    }
    if (!named || request.name.isEmpty())
        return usageError(request.verb);
    // Delete and query cannot set a type, so they pass with the default.
    if (request.type != QLatin1String("REG_SZ") && request.type != QLatin1String("REG_DWORD"))
        return usageError(request.verb);
    return request;
}

// "VERB NAME" lines of reg-fail.txt that match the request.
bool deniedByTest(const WincmdState &state, const Request &request)
{
    QFile file(QDir(state.dir()).filePath(QStringLiteral("reg-fail.txt")));
    // Without a readable file no command is denied.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // simplified() also drops the carriage return of a CRLF file, so " Add   Foo\r" gives the
        // words "Add" and "Foo". A line with more or fewer than two words is ignored.
        const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() == 2 && words[0].compare(request.verb, Qt::CaseInsensitive) == 0
            && words[1].compare(request.name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Reads decimal, or hexadecimal after "0x", within 32 bits: "0x10" gives 16, while "4294967296" is
// one too large and gives nothing. Empty text gives nothing either, so adding a REG_DWORD without
// /d ends as a usage error.
std::optional<Json> dwordData(const QString &text)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    const qulonglong value = trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                                 ? trimmed.mid(2).toULongLong(&ok, 16)
                                 : trimmed.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFFFFull)
        return std::nullopt;
    return Json(qint64(value));
}

// The data as query shows it: a REG_DWORD of 16 becomes "0x10", a string stays as it is, and data
// of another kind becomes empty text. The entry must have both "type" and "data", because
// operator[] on a const Json cannot add a missing member.
QString dataText(const Json &value)
{
    if (value["type"] == "REG_DWORD" && value["data"].is_number_integer())
        return QStringLiteral("0x") + QString::number(value["data"].get<qint64>(), 16);
    return value["data"].is_string() ? QString::fromStdString(value["data"].get<std::string>()) : QString();
}

int runReg(const WincmdState &state, const QStringList &arguments)
{
    const auto parsed = parse(arguments);
    if (std::holds_alternative<int>(parsed))
        return std::get<int>(parsed);
    const Request &request = std::get<Request>(parsed);
    if (deniedByTest(state, request)) {
        printError(kDenied);
        return 1;
    }

    // Converted before the registry is touched, so a bad number is refused with the stored values
    // unchanged.
    std::optional<Json> dword;
    if (request.verb == QLatin1String("add") && request.type == QLatin1String("REG_DWORD")) {
        dword = dwordData(request.data);
        if (!dword)
            return usageError(request.verb);
    }
    // These two carry the outcome out of the lambda below, whose own result is true where it
    // changed root and false where it left root alone.
    bool found = true;
    QString queried;
    const StandinRegistry registry(state.dir());
    const std::optional<QString> failure = registry.update([&](Json &root) {
        Json *values = StandinRegistry::findMember(root, request.key);
        if (request.verb == QLatin1String("add")) {
            // The first value under a key creates the key; the second lookup gets a pointer to the
            // object now stored in root.
            if (!values) {
                root[request.key.toStdString()] = Json::object();
                values = StandinRegistry::findMember(root, request.key);
            }
            Json entry = Json::object();
            entry["type"] = request.type.toStdString();
            entry["data"] = dword ? *dword : Json(request.data.toStdString());
            // Replacing through the pointer changes only the entry's content; the member name
            // stays as first stored.
            if (Json *existing = StandinRegistry::findMember(*values, request.name))
                *existing = entry;
            else
                (*values)[request.name.toStdString()] = entry;
            return true;
        }
        // A missing key and a missing name end alike, as not found.
        Json *value = values ? StandinRegistry::findMember(*values, request.name) : nullptr;
        if (!value) {
            found = false;
            return false;
        }
        if (request.verb == QLatin1String("query")) {
            // The pointer leads to the entry but not to its name, so the loop looks for the member
            // at that address. Comparing contents would not do, as two names may hold equal
            // entries. The output thus shows the stored name, not the one typed.
            for (auto it = values->begin(); it != values->end(); ++it) {
                if (&it.value() == value) {
                    queried = QStringLiteral("    %1    %2    %3")
                                  .arg(QString::fromStdString(it.key()),
                                       QString::fromStdString((*value)["type"].get<std::string>()), dataText(*value));
                }
            }
            return false;
        }
        // erase() needs an iterator, found by address in the same way. The loop must stop after
        // it, because erasing invalidates the iterator.
        for (auto it = values->begin(); it != values->end(); ++it) {
            if (&it.value() == value) {
                values->erase(it);
                break;
            }
        }
        return true;
    });
    // Comes before the check of found, which still has its initial true if the update failed
    // without running the lambda.
    if (failure) {
        printError(*failure);
        return 1;
    }
    if (!found) {
        printError(kNotFound);
        return 1;
    }
    if (request.verb == QLatin1String("query")) {
        printOut(QString());
        printOut(StandinRegistry::longKey(request.key));
        printOut(queried);
        printOut(QString());
    } else {
        printOut(kSuccess);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return WincmdState::run(QStringLiteral("reg"), argc, argv, runReg);
}
