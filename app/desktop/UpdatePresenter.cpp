#include "desktop/UpdatePresenter.h"

#include "shell/UiHost.h"

#include <QPointer>

namespace tamsel {
namespace {

DialogRequest dialogFor(QObject *holder)
{
    DialogRequest request;
    request.file = UpdatePresenter::kDialogFile;
    request.name = UpdatePresenter::kDialogName;
    request.properties = {{QStringLiteral("holder"), QVariant::fromValue(holder)}};
    // The dialog's own buttons and its dismiss rule decide how it closes.
    request.dismissible = false;
    return request;
}

}  // namespace

QCoro::Task<bool> UpdatePresenter::show(UpdateOffer offer)
{
    // A dialog still open from an earlier check is left to its own buttons.
    if (m_current && m_current->isOpen())
        co_return false;
    m_current = std::make_unique<UpdateDialogState>(m_deps, std::move(offer));
    QPointer<UpdateDialogState> state = m_current.get();
    const QVariant answer = co_await m_ui.showDialog(dialogFor(state.data()));
    if (state)
        state->markClosed();
    co_return answer.toBool();
}

}  // namespace tamsel
