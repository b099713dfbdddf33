#pragma once

#include "platform/Clipboard.h"

#include <QStringList>

#include <optional>

namespace tamsel {

// A clipboard for tests and the snapshot tool that leaves the desktop's alone.
class RecordingClipboard final : public Clipboard {
    Q_OBJECT
public:
    using Clipboard::Clipboard;

    QString text() const override { return m_text.value_or(QString()); }
    void setText(const QString &text) override
    {
        m_text = text;
        m_writes.append(text);
        emit written();
    }

    // None until something was copied.
    const std::optional<QString> &current() const { return m_text; }
    // Every text copied, in order.
    const QStringList &writes() const { return m_writes; }

signals:
    void written();

private:
    std::optional<QString> m_text;
    QStringList m_writes;
};

}  // namespace tamsel
