#pragma once

#include "shell/UiHost.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <optional>

namespace tamsel {

// A UiHost for tests: it shows nothing and records every toast and dialog.
// Dialogs stay open until the test answers them, unless answers were queued.
class RecordingUiHost final : public UiHost {
public:
    struct Toast {
        ToastKind kind = ToastKind::text;
        QString text;
        int id = 0;
        bool dismissed = false;
    };

    int showToast(ToastKind kind, const QString &text) override;
    void dismissToast(int id) override;
    std::shared_ptr<UiDialog> openDialog(DialogRequest request) override;

    const QList<Toast> &toasts() const { return m_toasts; }
    // "kind: text" for each toast, in order.
    QStringList toastLines() const;
    // The toast a user would see now: the last one, unless it was dismissed.
    std::optional<Toast> shownToast() const;

    const std::vector<std::shared_ptr<UiDialog>> &dialogs() const { return m_dialogs; }
    // The last dialog of that name that is still open, or none.
    std::shared_ptr<UiDialog> openNamed(const QString &name) const;
    int openCount() const;
    // The next dialogs close with these answers as they open (an invalid one: none).
    void answerNext(const QVariant &answer) { m_answers.push_back(answer); }
    void clear();

private:
    QList<Toast> m_toasts;
    std::vector<std::shared_ptr<UiDialog>> m_dialogs;
    std::deque<QVariant> m_answers;
    int m_nextId = 1;
};

}  // namespace tamsel
