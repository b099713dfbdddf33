#pragma once

#include <QString>
#include <QStringList>

namespace tamsel {

// A text as a double-quoted YAML scalar: backslashes and double quotes are
// escaped, and so are line breaks and control characters, so that no outside
// text can end the scalar or start a key of its own.
QString yamlQuote(const QString &text);

// Block-list entry lines ("    - " and the quoted entry), joined with line
// breaks, without a trailing one.
QString yamlListEntries(const QStringList &entries);

}  // namespace tamsel
