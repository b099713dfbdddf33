#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace tamsel {

struct SaveFileRequest {
    // The folder it opens in; "" for the platform's choice.
    QString folder;
    QString suggestedName;
    QString confirmText;
    QString filterLabel;
    // Without the dot: "txt".
    QString extension;
};

struct SaveFileChoice {
    // None when the user cancelled.
    std::optional<QString> path;
    // Why the dialog could not be shown; "" when it was.
    QString error;
};

// The platform's save-file dialog. Never throws.
class SaveFileDialog {
public:
    virtual ~SaveFileDialog() = default;
    virtual QCoro::Task<SaveFileChoice> choose(SaveFileRequest request) = 0;
};

// The desktop's dialog, shown without a nested event loop.
class DesktopSaveFileDialog final : public SaveFileDialog {
public:
    QCoro::Task<SaveFileChoice> choose(SaveFileRequest request) override;
};

// Answers with a path chosen beforehand (none: cancel) and records what was asked.
class ScriptedSaveFileDialog final : public SaveFileDialog {
public:
    QCoro::Task<SaveFileChoice> choose(SaveFileRequest request) override
    {
        asked.push_back(std::move(request));
        co_return SaveFileChoice{answer, error};
    }

    std::optional<QString> answer;
    QString error;
    std::vector<SaveFileRequest> asked;
};

}  // namespace tamsel
