#pragma once

#include "platform/UrlLauncher.h"

#include <QStringList>

namespace tamsel {

// A launcher for tests and the snapshot tool: it starts nothing and records
// every address it would have handed to the desktop. canOpen is the real rule.
class RecordingUrlLauncher final : public UrlLauncher {
    Q_OBJECT
public:
    // What open does once the address is recorded.
    enum class Answer { opened, refused, throws };

    using UrlLauncher::UrlLauncher;

    bool open(const QString &url) override;

    void setAnswer(Answer answer) { m_answer = answer; }
    // The addresses that canOpen let through, in order.
    const QStringList &launched() const { return m_launched; }
    void clear() { m_launched.clear(); }

signals:
    void launchedChanged();

private:
    Answer m_answer = Answer::opened;
    QStringList m_launched;
};

}  // namespace tamsel
