/*
 * Forwards text reads and writes to Qt's clipboard, which needs a QGuiApplication to exist.
 */
#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tamsel {

QString SystemClipboard::text() const
{
    return QGuiApplication::clipboard()->text();
}

void SystemClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

}  // namespace tamsel
