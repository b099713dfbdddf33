#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace tamsel::snapshot {

// One provider action, applied in command-line order.
struct Action {
    enum Kind { Mode, Locale, Preset, Seed } kind;
    QString text;
    QColor colour;  // Seed only
};

struct Options {
    QString page;  // root, language, theme-sheet, color-picker
    QString out;
    QString configFile;
    bool systemDark = false;
    std::vector<Action> actions;
    std::optional<QString> tap;
    std::optional<QString> type;
    bool confirm = false;
    std::optional<QSize> size;
};

// The one line that says what is wrong with the arguments.
struct UsageError {
    QString message;
};

std::variant<Options, UsageError> parseOptions(const QStringList &arguments);

QString usage();

}  // namespace tamsel::snapshot
