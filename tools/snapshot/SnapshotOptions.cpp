/*
 * Turns the command line into an Options value or a one-line error. read parses the arguments
 * against specs, checks each value and collects the steps in the order given; checkSetUpFiles then
 * looks at the configuration and the data folder, which it creates if it is not there. Both report
 * a problem by throwing CliError, and parseOptions turns that into a UsageError. Bad input is thus
 * refused before a caller gets any options to act on.
 */
#include "SnapshotOptions.h"

#include "cli/CliCommand.h"
#include "cli/CliOptions.h"
#include "cli/ConfigFile.h"
#include "core/ProxyPortService.h"
#include "platform/PreferenceStore.h"
#include "shell/Navigator.h"
#include "storage/SecureStorage.h"
#include "util/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QUrl>

namespace tamsel::snapshot {
namespace {

using cli::CliError;
using cli::CliOptions;
using cli::OptionSpec;
using Arity = OptionSpec::Arity;

// Set-up, read before the window opens.
const QStringList kSetUpWithValue = {"--out",     "--config",          "--stored",    "--pref",    "--locale",
                                     "--mode",    "--system",          "--size",      "--timeout", "--launcher",
                                     "--port",    "--controller-port", "--open-plan", "--ca",      "--geo-mirror",
                                     "--save-to", "--connect"};
// Steps, run in command-line order.
const QStringList kStepsWithValue = {
    "--tap",    "--right-click", "--long-press", "--double-tap", "--hover", "--fill",  "--key",          "--pick",
    "--scroll", "--pull-down",   "--swipe-up",   "--drag",       "--wait",  "--until", "--chat-message", "--event"};
const QStringList kStepFlags = {"--back", "--tap-outside"};

// The option table for CliOptions::parse, built from the same lists that read uses to pick out the
// steps. A new step has to go into kStepsWithValue or kStepFlags: an option declared only in the
// table here would be parsed but skipped as a step.
QList<OptionSpec> specs()
{
    QList<OptionSpec> all{cli::dataOption(),
                          {{"--core"}, Arity::flag},
                          {{"--chat-open"}, Arity::flag},
                          {{"--reset-detail"}, Arity::flag},
                          {{"--file-log"}, Arity::flag},
                          {{"--save-cancel"}, Arity::flag}};
    for (const QString &name : kSetUpWithValue + kStepsWithValue)
        all << OptionSpec{{name}, Arity::value};
    for (const QString &name : kStepFlags)
        all << OptionSpec{{name}, Arity::flag};
    return all;
}

// noreturn lets callers such as preferenceValue end on a call to it without returning a value.
[[noreturn]] void fail(const QString &problem)
{
    throw CliError(problem);
}

// NAME=TEXT with a NAME.
void expectAssignment(const Step &step)
{
    // Only the name must be there: "login.email=" passes with an empty text. The split is at the
    // first equals sign, so "a=b=c" has the target a and the argument b=c.
    if (!step.value.contains(u'=') || step.target().isEmpty())
        fail(step.name + QStringLiteral(" needs NAME=VALUE, not \"") + step.value + u'"');
}

// toInt takes a sign, so "-40" is accepted here; a caller that wants no negatives tests for that
// itself. Empty text, "1.5" and numbers beyond int are refused.
int wholeNumber(const QString &text, const QString &what)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok)
        fail(what + QStringLiteral(" must be a whole number, not \"") + text + u'"');
    return n;
}

// Checks the form of a step only, not whether its target exists, as no page is there yet. Value
// steps without a branch below, such as --tap, need no more than a value that is not empty.
void checkStep(const Step &step)
{
    const QString &name = step.name;
    // Flags leave first, because their value is empty and the next test would refuse them.
    if (kStepFlags.contains(name))
        return;
    if (step.value.isEmpty())
        fail(name + QStringLiteral(" needs a value"));
    if (name == QLatin1String("--fill") || name == QLatin1String("--pick") || name == QLatin1String("--until")) {
        expectAssignment(step);
    } else if (name == QLatin1String("--scroll")) {
        expectAssignment(step);
        wholeNumber(step.argument(), name);
    } else if (name == QLatin1String("--drag")) {
        expectAssignment(step);
        // For example, "list=0,-40" gives the parts 0 and -40; "list=5" has one part and is
        // refused.
        const QStringList parts = step.argument().split(u',');
        if (parts.size() != 2)
            fail(QStringLiteral("--drag needs NAME=DX,DY, not \"") + step.value + u'"');
        wholeNumber(parts[0], name);
        wholeNumber(parts[1], name);
    } else if (name == QLatin1String("--wait")) {
        if (wholeNumber(step.value, name) < 0)
            fail(QStringLiteral("--wait must not be negative"));
    } else if (name == QLatin1String("--chat-message")) {
        // An array, a number or a text is valid JSON too, so being an object is tested apart from
        // parsing.
        const std::optional<Json> message = tryParseJson(step.value.toStdString());
        if (!message || !message->is_object())
            fail(QStringLiteral("--chat-message needs a JSON object, not ") + step.value);
    } else if (name == QLatin1String("--event")) {
        if (step.value != QLatin1String("purchased"))
            fail(QStringLiteral("unknown event: ") + step.value);
    } else if (name == QLatin1String("--key")) {
        const QKeySequence sequence = QKeySequence::fromString(step.value, QKeySequence::PortableText);
        // A sequence can hold several strokes: "Ctrl+K, Ctrl+S" counts 2 and is refused. The count
        // comes first so that sequence[0] is read only when there is one.
        if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
            fail(QStringLiteral("unknown key: ") + step.value);
    }
}

// Reads the text as JSON, so a text preference needs its quotes: "dark" in quotes is a string,
// while the bare word does not parse. Null, arrays and objects parse but are refused at the end.
QVariant preferenceValue(const QString &key, const QString &text)
{
    Json json;
    try {
        json = parseJson(text.toStdString());
    } catch (const std::exception &) {
        fail(QStringLiteral("--pref ") + key + QStringLiteral(" needs a JSON value, not ") + text);
    }
    if (json.is_boolean())
        return json.get<bool>();
    // Integers are tested before is_number, which is true for them as well: 3 becomes a qint64 and
    // 3.0 a double. In the other order, whole numbers would be stored as doubles.
    if (json.is_number_integer())
        return QVariant::fromValue<qint64>(json.get<qint64>());
    if (json.is_number())
        return json.get<double>();
    if (json.is_string())
        return QString::fromStdString(json.get<std::string>());
    fail(QStringLiteral("--pref ") + key + QStringLiteral(" takes text, a number or a boolean"));
}

// Checks run in the order written and the first problem ends the reading, so one error is reported
// at a time. Options that are not given keep the defaults of the Options struct.
Options read(const QStringList &arguments)
{
    const CliOptions o = CliOptions::parse(arguments, specs());
    Options options;
    o.expectPositional(1, 1);
    options.page = o.positional().first();
    if (!pageNames().contains(options.page))
        fail(QStringLiteral("unknown page: ") + options.page);
    options.out = o.valueOr(QStringLiteral("--out"), QString());
    if (options.out.isEmpty())
        fail(QStringLiteral("no --out given"));
    options.configFile = o.value(QStringLiteral("--config"));
    if (o.has(QStringLiteral("--data")))
        options.dataDir = cli::dataDir(o);
    for (const QString &entry : o.values(QStringLiteral("--stored"))) {
        // The value may be empty but the key may not: "token=" is stored as an empty text, "=x" is
        // refused. Further equals signs stay in the value.
        if (!entry.contains(u'=') || entry.section(u'=', 0, 0).isEmpty())
            fail(QStringLiteral("--stored needs KEY=VALUE, not \"") + entry + u'"');
        options.stored.append({entry.section(u'=', 0, 0), entry.section(u'=', 1)});
    }
    for (const QString &entry : o.values(QStringLiteral("--pref"))) {
        const QString key = entry.section(u'=', 0, 0);
        if (!entry.contains(u'=') || key.isEmpty())
            fail(QStringLiteral("--pref needs KEY=JSON, not \"") + entry + u'"');
        options.prefs.append({key, preferenceValue(key, entry.section(u'=', 1))});
    }
    // The locale is taken as given, while the mode below must be one of three words.
    options.locale = o.value(QStringLiteral("--locale"));
    options.mode = o.value(QStringLiteral("--mode"));
    if (options.mode && !QStringList{"light", "dark", "system"}.contains(*options.mode))
        fail(QStringLiteral("bad mode: ") + *options.mode);
    if (const auto system = o.value(QStringLiteral("--system"))) {
        if (*system != QLatin1String("light") && *system != QLatin1String("dark"))
            fail(QStringLiteral("bad system setting: ") + *system);
        options.systemDark = *system == QLatin1String("dark");
    }
    if (const auto size = o.value(QStringLiteral("--size"))) {
        // Each side has two to five digits and no leading zero, so 10 to 99999: "1280x800" passes,
        // "0800x600" and "9x600" do not. The digit limit also keeps both toInt calls within int.
        static const QRegularExpression form(QStringLiteral("^([1-9][0-9]{1,4})x([1-9][0-9]{1,4})$"));
        const auto match = form.match(*size);
        if (!match.hasMatch())
            fail(QStringLiteral("bad size: ") + *size);
        options.size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
    }
    // Given in seconds and kept in milliseconds; the upper bound of 3600 makes 3600000, well
    // within int.
    if (const auto seconds = o.intValue(QStringLiteral("--timeout"), 1, 3600))
        options.timeoutMs = *seconds * 1000;
    if (const auto answer = o.value(QStringLiteral("--launcher"))) {
        if (*answer == QLatin1String("ok"))
            options.launcher = LauncherAnswer::yes;
        else if (*answer == QLatin1String("false"))
            options.launcher = LauncherAnswer::no;
        else if (*answer == QLatin1String("throw"))
            options.launcher = LauncherAnswer::raise;
        else
            fail(QStringLiteral("bad launcher answer: ") + *answer);
    }
    options.core = o.has(QStringLiteral("--core"));
    options.chatOpen = o.has(QStringLiteral("--chat-open"));
    if (const auto plan = o.intValue(QStringLiteral("--open-plan"), 0, 1 << 30))
        options.openPlan = *plan;
    options.resetDetail = o.has(QStringLiteral("--reset-detail"));
    options.controllerPort = o.intValue(QStringLiteral("--controller-port"), 1, 65535);
    for (const QString &file : o.values(QStringLiteral("--ca"))) {
        QFile pem(file);
        // The file is read here only to refuse it early. Just its path is kept, so
        // certificatesFrom reads it again and repeats the test.
        if (!pem.open(QIODevice::ReadOnly) || QSslCertificate::fromData(pem.readAll(), QSsl::Pem).isEmpty())
            fail(QStringLiteral("--ca: no PEM certificate in ") + file);
        options.caFiles << file;
    }
    for (const QString &prefix : o.values(QStringLiteral("--geo-mirror"))) {
        const QUrl url(prefix);
        // The scheme is tested besides isValid, because a relative text such as "mirror/path" can
        // be a valid QUrl without any scheme.
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            fail(QStringLiteral("--geo-mirror needs an http or https prefix, not \"") + prefix + u'"');
        options.geoMirrors << prefix;
    }
    options.fileLog = o.has(QStringLiteral("--file-log"));
    options.saveTo = o.value(QStringLiteral("--save-to"));
    // An absent --save-to passes, with or without --save-cancel; the two are refused only
    // together.
    if (options.saveTo && (options.saveTo->isEmpty() || o.has(QStringLiteral("--save-cancel"))))
        fail(QStringLiteral("--save-to needs a path and excludes --save-cancel"));
    // The range the port setting takes.
    options.mixedPort = o.intValue(QStringLiteral("--port"), ProxyPortService::kMinPort, ProxyPortService::kMaxPort);
    options.connectFile = o.value(QStringLiteral("--connect"));
    // options.core has to be set before this test, which relies on the --core flag read above.
    if (options.connectFile && !options.core)
        fail(QStringLiteral("--connect needs --core"));
    // Walks the occurrences, not the values by name, since only these keep the order between
    // different steps: "--tap a --wait 100 --tap b" stays in that order.
    for (const CliOptions::Occurrence &occurrence : o.occurrences()) {
        if (!kStepsWithValue.contains(occurrence.name) && !kStepFlags.contains(occurrence.name))
            continue;
        // value(0) gives an empty string for a flag, which has no values, where at(0) would be out
        // of range.
        Step step{occurrence.name, occurrence.values.value(0)};
        checkStep(step);
        options.steps << step;
    }
    return options;
}

// The set-up's files, refused before any window as tesmer-cli refuses them: the
// configuration as `config parse` reads it, the data folder and the stores in it.
void checkSetUpFiles(const Options &options)
{
    // Called for the errors alone; the parsed configuration is dropped.
    if (options.configFile)
        cli::parseConfig(*options.configFile, cli::readConfigObject(*options.configFile));
    if (!options.dataDir)
        return;
    const QString &dir = *options.dataDir;
    const QFileInfo folder(dir);
    if (folder.exists() && !folder.isDir())
        fail(QStringLiteral("cannot use %1 as the data folder: it is not a folder").arg(dir));
    if (!folder.exists() && !QDir().mkpath(dir))
        fail(QStringLiteral("cannot create the data folder %1").arg(dir));
    // A new QFileInfo, as folder may still hold what it read before mkpath made the directory.
    if (!QFileInfo(dir).isWritable())
        fail(QStringLiteral("cannot write in the data folder %1").arg(dir));
    const QString store = dir + u'/' + QString::fromLatin1(SecureStorage::kFileName);
    // The content is not used: the read shows whether the store can be read at all. A store that
    // does not exist yet is fine.
    if (QFileInfo::exists(store))
        cli::readInputFile(store);
    // A preference file the store cannot parse would be written over by the first setting.
    const QString preferences = dir + u'/' + SettingsPreferenceStore::defaultFileName();
    if (QFileInfo::exists(preferences) && !tryParseJson(cli::readInputFile(preferences).toStdString()))
        fail(preferences + QStringLiteral(" is not valid JSON"));
}

}  // namespace

// Both the list of valid pages and the text of the usage line. A route loses its leading slash, so
// "/more-options" becomes "more-options"; the start route is named root instead. The names added
// after the loop have to be kept by hand.
QStringList pageNames()
{
    QStringList names;
    for (const QString &route : Navigator::routeNames())
        names << (route == Navigator::kStartRoute ? QStringLiteral("root") : route.mid(1));
    names << QStringLiteral("shop") << QStringLiteral("language") << QStringLiteral("theme-sheet")
          << QStringLiteral("color-picker") << QStringLiteral("components") << QStringLiteral("frame")
          << QStringLiteral("titlebar") << QStringLiteral("profile") << QStringLiteral("customer-service")
          << QStringLiteral("notices") << QStringLiteral("update");
    return names;
}

QString usage()
{
    return QStringLiteral("ui_snapshot PAGE --out FILE.png [SET-UP...] [STEP...]; PAGE: ") + pageNames().join(u", ");
}

std::variant<Options, UsageError> parseOptions(const QStringList &arguments)
{
    // Two try blocks, so that the usage text follows only a problem with the arguments; for an
    // unusable file or folder the message stands alone. Exceptions other than CliError pass
    // through to the caller.
    Options options;
    try {
        options = read(arguments);
    } catch (const CliError &e) {
        return UsageError{QString::fromUtf8(e.what()) + QStringLiteral("; usage: ") + usage()};
    }
    try {
        checkSetUpFiles(options);
    } catch (const CliError &e) {
        return UsageError{QString::fromUtf8(e.what())};
    }
    return options;
}

}  // namespace tamsel::snapshot
