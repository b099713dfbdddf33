#include "SnapshotOptions.h"

#include "util/ColorUtil.h"

#include <QRegularExpression>

namespace tamsel::snapshot {

QString usage()
{
    return QStringLiteral(
        "usage: ui_snapshot PAGE --out FILE.png [--config FILE] [--locale CODE] [--mode light|dark|system] "
        "[--system light|dark] [--preset ID] [--seed COLOUR] [--tap CODE] [--type TEXT] [--confirm] [--size WxH]; "
        "PAGE: root, language, theme-sheet, color-picker");
}

std::variant<Options, UsageError> parseOptions(const QStringList &arguments)
{
    static const QStringList pages = {QStringLiteral("root"), QStringLiteral("language"), QStringLiteral("theme-sheet"),
                                      QStringLiteral("color-picker")};
    Options options;
    bool havePage = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments.at(++i);
        };
        if (!arg.startsWith(QLatin1String("--"))) {
            if (havePage)
                return UsageError{QStringLiteral("unexpected argument: ") + arg};
            if (!pages.contains(arg))
                return UsageError{QStringLiteral("unknown page: ") + arg};
            options.page = arg;
            havePage = true;
            continue;
        }
        if (arg == QLatin1String("--confirm")) {
            options.confirm = true;
            continue;
        }
        static const QStringList withValue = {QStringLiteral("--out"),    QStringLiteral("--config"),
                                              QStringLiteral("--locale"), QStringLiteral("--mode"),
                                              QStringLiteral("--system"), QStringLiteral("--preset"),
                                              QStringLiteral("--seed"),   QStringLiteral("--tap"),
                                              QStringLiteral("--type"),   QStringLiteral("--size")};
        if (!withValue.contains(arg))
            return UsageError{QStringLiteral("unknown option: ") + arg};
        const std::optional<QString> v = value();
        if (!v)
            return UsageError{arg + QStringLiteral(" needs a value")};
        if (arg == QLatin1String("--out")) {
            options.out = *v;
        } else if (arg == QLatin1String("--config")) {
            options.configFile = *v;
        } else if (arg == QLatin1String("--locale")) {
            options.actions.push_back({Action::Locale, *v, {}});
        } else if (arg == QLatin1String("--mode")) {
            if (*v != QLatin1String("light") && *v != QLatin1String("dark") && *v != QLatin1String("system"))
                return UsageError{QStringLiteral("bad mode: ") + *v};
            options.actions.push_back({Action::Mode, *v, {}});
        } else if (arg == QLatin1String("--system")) {
            if (*v != QLatin1String("light") && *v != QLatin1String("dark"))
                return UsageError{QStringLiteral("bad system setting: ") + *v};
            options.systemDark = *v == QLatin1String("dark");
        } else if (arg == QLatin1String("--preset")) {
            options.actions.push_back({Action::Preset, *v, {}});
        } else if (arg == QLatin1String("--seed")) {
            const std::optional<QColor> colour = parseHexColor(*v);
            if (!colour)
                return UsageError{QStringLiteral("bad colour: ") + *v};
            options.actions.push_back({Action::Seed, *v, *colour});
        } else if (arg == QLatin1String("--tap")) {
            options.tap = *v;
        } else if (arg == QLatin1String("--type")) {
            options.type = *v;
        } else if (arg == QLatin1String("--size")) {
            static const QRegularExpression form(QStringLiteral("^([1-9][0-9]{1,4})x([1-9][0-9]{1,4})$"));
            const auto match = form.match(*v);
            if (!match.hasMatch())
                return UsageError{QStringLiteral("bad size: ") + *v};
            options.size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
        }
    }
    if (!havePage)
        return UsageError{QStringLiteral("no page given")};
    if (options.out.isEmpty())
        return UsageError{QStringLiteral("no --out given")};
    if (options.tap && options.page != QLatin1String("language"))
        return UsageError{QStringLiteral("--tap needs the language page")};
    if ((options.type || options.confirm) && options.page != QLatin1String("color-picker"))
        return UsageError{(options.type ? QStringLiteral("--type") : QStringLiteral("--confirm"))
                          + QStringLiteral(" needs the color-picker page")};
    return options;
}

}  // namespace tamsel::snapshot
