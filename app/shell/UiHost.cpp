/*
 * Turns dialogs and loading toasts into things a coroutine can wait for or hold. openDialog yields
 * a UiDialog; answer() suspends until close() or viewClosed() stores the result and resumes the
 * waiters. Whichever of the two comes first decides the answer, and the later call does nothing.
 */
#include "shell/UiHost.h"

#include <utility>

namespace tamsel {
namespace {

struct AnswerAwaiter {
    // Keeps the dialog alive while a coroutine waits, since the two pointers below point into it.
    std::shared_ptr<UiDialog> keep;
    const bool *open;
    std::vector<std::coroutine_handle<>> *waiters;

    bool await_ready() const noexcept { return !*open; }
    void await_suspend(std::coroutine_handle<> h) { waiters->push_back(h); }
    void await_resume() const noexcept {}
};

}  // namespace

QString valueName(ToastKind kind)
{
    switch (kind) {
    case ToastKind::success:
        return QStringLiteral("success");
    case ToastKind::error:
        return QStringLiteral("error");
    case ToastKind::loading:
        return QStringLiteral("loading");
    case ToastKind::text:
        break;
    }
    return QStringLiteral("text");
}

UiDialog::UiDialog(DialogRequest request, std::function<void()> closeView)
    : m_request(std::move(request)), m_closeView(std::move(closeView))
{}

void UiDialog::close(const QVariant &answer)
{
    if (!m_open)
        return;
    // Marked closed before the view is told, so a viewClosed() that the view sends back during
    // m_closeView is ignored and this answer stands.
    m_open = false;
    if (m_closeView)
        m_closeView();
    finish(answer);
}

void UiDialog::viewClosed(const QVariant &answer)
{
    if (!m_open)
        return;
    m_open = false;
    finish(answer);
}

void UiDialog::finish(const QVariant &answer)
{
    m_answer = answer;
    // Resuming the last waiter may release the dialog itself, so the loop runs over a local list
    // and touches no member.
    auto pending = std::move(m_waiters);
    m_waiters.clear();
    for (auto h : pending)
        h.resume();
}

QCoro::Task<QVariant> UiDialog::answer()
{
    // Named: g++ 12 destroys a temporary in a co_await expression twice.
    AnswerAwaiter awaiter{shared_from_this(), &m_open, &m_waiters};
    co_await awaiter;
    co_return QVariant(awaiter.keep->m_answer);
}

LoadingToast::LoadingToast(LoadingToast &&other) noexcept
    : m_host(std::exchange(other.m_host, nullptr)), m_id(other.m_id)
{}

LoadingToast &LoadingToast::operator=(LoadingToast &&other) noexcept
{
    if (this != &other) {
        // The old toast goes first. If a newer one has already replaced it on screen, its number
        // is out of date and the host leaves the new one up.
        dismiss();
        m_host = std::exchange(other.m_host, nullptr);
        m_id = other.m_id;
    }
    return *this;
}

void LoadingToast::dismiss()
{
    if (UiHost *host = std::exchange(m_host, nullptr))
        host->dismissToast(m_id);
}

QCoro::Task<QVariant> UiHost::showDialog(DialogRequest request)
{
    const std::shared_ptr<UiDialog> dialog = openDialog(std::move(request));
    // Named: g++ 12 destroys a temporary in a co_await expression twice.
    auto answer = dialog->answer();
    co_return co_await std::move(answer);
}

DialogRequest UiHost::confirmDialog(const ConfirmRequest &request)
{
    DialogRequest dialog{
        kConfirmDialog,
        request.name,
        {{QStringLiteral("title"), request.title},
         {QStringLiteral("message"), request.message},
         {QStringLiteral("confirmText"), request.confirmText},
         {QStringLiteral("cancelText"), request.cancelText},
         {QStringLiteral("destructive"), request.destructive},
         {QStringLiteral("confirmColor"), request.confirmColor},
         {QStringLiteral("partPrefix"), request.partPrefix.isEmpty() ? request.name : request.partPrefix}},
        request.dismissible};
    // Left out when empty, so the view can tell that no name was set.
    if (!request.confirmName.isEmpty())
        dialog.properties.insert(QStringLiteral("confirmName"), request.confirmName);
    return dialog;
}

QCoro::Task<std::optional<bool>> UiHost::confirm(ConfirmRequest request)
{
    const std::shared_ptr<UiDialog> dialog = openDialog(confirmDialog(request));
    auto answered = dialog->answer();
    const QVariant answer = co_await std::move(answered);
    // A dialog closed without an answer gives an invalid QVariant, whose toBool() would be false
    // and pass for cancel; the type check keeps the two apart.
    if (answer.typeId() == QMetaType::Bool)
        co_return answer.toBool();
    co_return std::nullopt;
}

}  // namespace tamsel
