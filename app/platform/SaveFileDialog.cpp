/*
 * Shows the save dialog without blocking: open() returns at once, and the coroutine resumes on the
 * finished signal to turn the outcome into a choice.
 */
#include "platform/SaveFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

#include <QCoro/QCoroSignal>

#include <memory>

namespace tamsel {

QCoro::Task<SaveFileChoice> DesktopSaveFileDialog::choose(SaveFileRequest request)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, QString(), request.folder);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::Accept, request.confirmText);
    // Label "Text" and extension "txt" give "Text (*.txt)".
    dialog->setNameFilter(request.filterLabel + QStringLiteral(" (*.") + request.extension + u')');
    dialog->selectFile(request.suggestedName);
    QPointer<QFileDialog> watched = dialog.get();
    dialog->open();
    const auto result = co_await qCoro(watched.data(), &QDialog::finished);
    if (!watched)
        co_return SaveFileChoice{std::nullopt, QStringLiteral("the dialog went away")};
    const QStringList chosen = dialog->selectedFiles();
    // The result must be checked as well, since a cancelled dialog may still list the suggested
    // name as selected.
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return SaveFileChoice{};
    co_return SaveFileChoice{chosen.first(), {}};
}

}  // namespace tamsel
