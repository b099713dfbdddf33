/*
 * Turns standard input into a queue of lines while the event loop keeps running. Each notifier
 * activation does one read; bytes gather in a pending buffer, finished lines move to the queue,
 * and the owner's callback then runs so that it can drain next() and check ended().
 */
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

#include <deque>
#include <functional>
#include <optional>
#include <unistd.h>
#include <utility>

namespace tamsel::cli {

// Lines of standard input as they arrive, with the event loop running.
class InputLines : public QObject {
public:
    explicit InputLines(std::function<void()> onChange) : m_onChange(std::move(onChange))
    {
        m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &InputLines::readAvailable);
    }

    // Lines can still be queued when this is true.
    bool ended() const { return m_ended; }
    std::optional<QByteArray> next()
    {
        if (m_lines.empty())
            return std::nullopt;
        QByteArray line = std::move(m_lines.front());
        m_lines.pop_front();
        return line;
    }

private:
    void readAvailable()
    {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            m_ended = true;
            m_notifier->setEnabled(false);
            // A last line without a newline is delivered too, unless it is blank.
            if (!m_pending.trimmed().isEmpty())
                m_lines.push_back(std::exchange(m_pending, {}));
        } else {
            m_pending.append(buffer, count);
            qsizetype cut;
            // From "ab\ncd", "ab" is queued and "cd" waits for more bytes.
            while ((cut = m_pending.indexOf('\n')) >= 0) {
                m_lines.push_back(m_pending.left(cut));
                m_pending.remove(0, cut + 1);
            }
        }
        m_onChange();
    }

    std::function<void()> m_onChange;
    QSocketNotifier *m_notifier;
    QByteArray m_pending;
    std::deque<QByteArray> m_lines;
    bool m_ended = false;
};

}  // namespace tamsel::cli
