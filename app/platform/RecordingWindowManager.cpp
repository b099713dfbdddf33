/*
 * Imitates a window with plain flags and logs each request as text, with any argument after a
 * colon. The overridden methods here pass through operation(), directly or by way of call(), which
 * also adds the name to the list of user-visible requests. Flags change only after that step, so a
 * request made to fail throws and leaves them as they were.
 */
#include "platform/RecordingWindowManager.h"

#include <QCoro/QCoroSignal>

#include <stdexcept>

namespace tamsel {

namespace {

QString sizeText(QSize size)
{
    return QString::number(size.width()) + u'x' + QString::number(size.height());
}

QString flag(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

// Empties the two logs only; the window flags and the failing list keep their values.
void RecordingWindowManager::clear()
{
    m_calls.clear();
    m_operations.clear();
}

void RecordingWindowManager::setReady()
{
    // Set before the signal, so that a waiter resumed by it already finds the window ready.
    ready = true;
    emit becameReady();
}

void RecordingWindowManager::systemClose()
{
    // With preventClose set the window stays visible and only the event is raised; otherwise the
    // close is logged as an ordinary "hide".
    if (preventClose)
        emit closeRequested();
    else
        hide();
}

void RecordingWindowManager::systemFocus()
{
    emit focused();
}

void RecordingWindowManager::operation(const QString &name)
{
    // Only the part before the first colon is compared: "size:400x700" fails when the list holds
    // "size", whatever the numbers.
    const QString kind = name.section(u':', 0, 0);
    if (failing.contains(kind))
        throw std::runtime_error("window operation failed: " + name.toStdString());
    m_operations << name;
}

void RecordingWindowManager::call(const QString &name)
{
    // Runs first, so a failing name throws before it reaches either list.
    operation(name);
    m_calls << name;
}

void RecordingWindowManager::attachWindow(QWindow *)
{
    operation(QStringLiteral("attach"));
    setReady();
}

QCoro::Task<> RecordingWindowManager::ensureInitialized()
{
    operation(QStringLiteral("ensureInitialized"));
    co_return;
}

QCoro::Task<> RecordingWindowManager::waitUntilReadyToShow()
{
    // The flag is checked first because a signal emitted before the wait began would never be
    // seen.
    if (!ready)
        co_await qCoro(this, &RecordingWindowManager::becameReady);
    operation(QStringLiteral("readyToShow"));
}

void RecordingWindowManager::setTitleBarHidden(bool hidden)
{
    operation(QStringLiteral("titleBarHidden:") + flag(hidden));
}

void RecordingWindowManager::setFullScreen(bool on)
{
    operation(QStringLiteral("fullScreen:") + flag(on));
    fullScreen = on;
}

void RecordingWindowManager::maximize()
{
    call(QStringLiteral("maximize"));
    maximized = true;
    minimized = false;
}

void RecordingWindowManager::restore()
{
    call(QStringLiteral("restore"));
    maximized = false;
    minimized = false;
}

void RecordingWindowManager::minimize()
{
    call(QStringLiteral("minimize"));
    // maximized is left alone, so a window minimized from that state reports both.
    minimized = true;
}

void RecordingWindowManager::setSize(QSize size)
{
    operation(QStringLiteral("size:") + sizeText(size));
}

void RecordingWindowManager::center()
{
    operation(QStringLiteral("center"));
}

void RecordingWindowManager::setMinimumSize(QSize size)
{
    operation(QStringLiteral("minimumSize:") + sizeText(size));
}

void RecordingWindowManager::setMaximumSize(QSize size)
{
    operation(QStringLiteral("maximumSize:") + sizeText(size));
}

void RecordingWindowManager::setBackgroundColor(QColor colour)
{
    // The alpha comes first in this form: opaque red is logged as "background:#ffff0000".
    operation(QStringLiteral("background:") + colour.name(QColor::HexArgb));
}

void RecordingWindowManager::setSkipTaskbar(bool skip)
{
    call(QStringLiteral("skipTaskbar:") + flag(skip));
    skipTaskbar = skip;
}

void RecordingWindowManager::setTitle(const QString &title)
{
    operation(QStringLiteral("title:") + title);
}

void RecordingWindowManager::setResizable(bool resizable)
{
    operation(QStringLiteral("resizable:") + flag(resizable));
}

void RecordingWindowManager::setPreventClose(bool prevent)
{
    operation(QStringLiteral("preventClose:") + flag(prevent));
    preventClose = prevent;
}

void RecordingWindowManager::show()
{
    call(QStringLiteral("show"));
    visible = true;
    // Showing also ends the minimized state but keeps a maximized window maximized.
    minimized = false;
}

void RecordingWindowManager::hide()
{
    call(QStringLiteral("hide"));
    visible = false;
}

void RecordingWindowManager::focus()
{
    call(QStringLiteral("focus"));
}

void RecordingWindowManager::startDragging()
{
    call(QStringLiteral("startDragging"));
}

}  // namespace tamsel
