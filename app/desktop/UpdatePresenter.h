#pragma once

#include "desktop/UpdateDialogState.h"
#include "shell/StartupServices.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace tamsel {

class UiHost;

// Opens the update dialog for an offer (the start route's check and the about
// page) and keeps the last one's state for the tools.
class UpdatePresenter {
public:
    static inline const QString kDialogFile = QStringLiteral("UpdateDialog.qml");
    static inline const QString kDialogName = QStringLiteral("update");

    UpdatePresenter(UiHost &ui, UpdateDialogDeps deps) : m_ui(ui), m_deps(std::move(deps)) {}

    // Until the dialog closes; its answer, false without one.
    QCoro::Task<bool> show(UpdateOffer offer);
    // The dialog opened last, open or not; none before the first.
    UpdateDialogState *current() const { return m_current.get(); }

private:
    UiHost &m_ui;
    UpdateDialogDeps m_deps;
    std::unique_ptr<UpdateDialogState> m_current;
};

}  // namespace tamsel
