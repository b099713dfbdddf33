/*
 * Stands in for the user interface by keeping toasts and dialogs in lists that can be queried.
 * Answers queued beforehand are used up in order, one per opened dialog; with none left, a dialog
 * is simply recorded.
 */
#include "shell/RecordingUiHost.h"

namespace tamsel {

int RecordingUiHost::showToast(ToastKind kind, const QString &text)
{
    const int id = m_nextId++;
    m_toasts.append({kind, text, id, false});
    return id;
}

void RecordingUiHost::dismissToast(int id)
{
    // Only the toast on screen goes: one that a later one replaced has gone already.
    if (!m_toasts.isEmpty() && m_toasts.last().id == id)
        m_toasts.last().dismissed = true;
}

std::shared_ptr<UiDialog> RecordingUiHost::openDialog(DialogRequest request)
{
    auto dialog = std::make_shared<UiDialog>(std::move(request), nullptr);
    // Recorded before it is answered, so dialogs() also lists those that close at once.
    m_dialogs.push_back(dialog);
    if (!m_answers.empty()) {
        const QVariant answer = m_answers.front();
        m_answers.pop_front();
        dialog->viewClosed(answer);
    }
    return dialog;
}

QStringList RecordingUiHost::toastLines() const
{
    QStringList lines;
    for (const Toast &t : m_toasts)
        lines << valueName(t.kind) + QStringLiteral(": ") + t.text;
    return lines;
}

std::optional<RecordingUiHost::Toast> RecordingUiHost::shownToast() const
{
    if (m_toasts.isEmpty() || m_toasts.last().dismissed)
        return std::nullopt;
    return m_toasts.last();
}

std::shared_ptr<UiDialog> RecordingUiHost::openNamed(const QString &name) const
{
    // Searched from the newest, so of two open dialogs with one name the later is returned.
    for (auto it = m_dialogs.rbegin(); it != m_dialogs.rend(); ++it) {
        if ((*it)->isOpen() && (*it)->request().name == name)
            return *it;
    }
    return nullptr;
}

int RecordingUiHost::openCount() const
{
    int n = 0;
    for (const auto &d : m_dialogs)
        n += d->isOpen() ? 1 : 0;
    return n;
}

// Drops the records and unused answers without closing open dialogs. Toast ids keep counting, so
// an old id cannot match a later toast.
void RecordingUiHost::clear()
{
    m_toasts.clear();
    m_dialogs.clear();
    m_answers.clear();
}

}  // namespace tamsel
