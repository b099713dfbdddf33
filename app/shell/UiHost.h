#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamsel {

enum class ToastKind { text, success, error, loading };
QString valueName(ToastKind kind);

// A dialog or sheet of the QML module for a state holder to open.
struct DialogRequest {
    // Its bare file name ("PurchaseSuccessDialog.qml"); the root is a Popup
    // with a `property var answer` that it sets before it closes itself.
    QString file{};
    // Its objectName ("shop.success").
    QString name{};
    QVariantMap properties{};
    // A tap outside (or Escape) closes it without an answer; false for the
    // dialogs that end in a step that cannot be undone.
    bool dismissible = true;
};

// A question with a cancel and a confirm button.
struct ConfirmRequest {
    QString name{};
    // What its buttons' and message's object names begin with; the name when empty.
    QString partPrefix{};
    QString title{};
    QString message{};
    // The translated confirm and cancel texts when empty.
    QString confirmText{};
    QString cancelText{};
    bool dismissible = true;
    // The confirm button in the error colour.
    bool destructive = false;
    // The confirm button in this colour ("#RRGGBB"); empty for the above.
    QString confirmColor{};
    // The confirm button's object name; the prefix with ".confirm" when empty.
    QString confirmName{};
};

// An open dialog: how it ended, once it has. The holder that opened it may
// close it itself (the payment page when the order turns out paid).
class UiDialog : public std::enable_shared_from_this<UiDialog> {
public:
    UiDialog(DialogRequest request, std::function<void()> closeView);
    UiDialog(const UiDialog &) = delete;
    UiDialog &operator=(const UiDialog &) = delete;

    const DialogRequest &request() const { return m_request; }
    bool isOpen() const { return m_open; }
    // Closes it with this answer; nothing when it has closed already.
    void close(const QVariant &answer = QVariant());
    // The view closed it (a button, a tap outside); nothing when it has closed already.
    void viewClosed(const QVariant &answer);
    // Completes with the answer it closed with; invalid for none.
    QCoro::Task<QVariant> answer();
    QVariant answerNow() const { return m_answer; }

private:
    void finish(const QVariant &answer);

    DialogRequest m_request;
    std::function<void()> m_closeView;
    bool m_open = true;
    QVariant m_answer;
    std::vector<std::coroutine_handle<>> m_waiters;
};

class UiHost;

// Dismisses its loading toast when it goes (or on dismiss), so that a toast
// shown for an operation ends with it however the operation ends.
class [[nodiscard]] LoadingToast {
public:
    LoadingToast() = default;
    LoadingToast(UiHost &host, int id) : m_host(&host), m_id(id) {}
    LoadingToast(LoadingToast &&other) noexcept;
    LoadingToast &operator=(LoadingToast &&other) noexcept;
    LoadingToast(const LoadingToast &) = delete;
    LoadingToast &operator=(const LoadingToast &) = delete;
    ~LoadingToast() { dismiss(); }

    void dismiss();
    bool isActive() const { return m_host != nullptr; }

private:
    UiHost *m_host = nullptr;
    int m_id = 0;
};

// What the screens' state holders show over their pages: toasts, dialogs and
// sheets. The application's is QmlUiHost; tests use RecordingUiHost.
class UiHost {
public:
    virtual ~UiHost() = default;

    // A new toast replaces the one shown; text, success and error stay 3 s, a
    // loading toast until it is dismissed. Returns the toast's number.
    virtual int showToast(ToastKind kind, const QString &text) = 0;
    // Takes that toast away if it is still the one shown.
    virtual void dismissToast(int id) = 0;
    // Opens the dialog; one that cannot be opened comes back closed without an answer.
    virtual std::shared_ptr<UiDialog> openDialog(DialogRequest request) = 0;

    void showText(const QString &text) { showToast(ToastKind::text, text); }
    void showSuccess(const QString &text) { showToast(ToastKind::success, text); }
    void showError(const QString &text) { showToast(ToastKind::error, text); }
    LoadingToast showLoading(const QString &text) { return LoadingToast(*this, showToast(ToastKind::loading, text)); }

    // Opens the dialog and completes with its answer (invalid for none).
    QCoro::Task<QVariant> showDialog(DialogRequest request);
    // True for confirm, false for cancel, none when it was closed another way.
    QCoro::Task<std::optional<bool>> confirm(ConfirmRequest request);

    static inline const QString kConfirmDialog = QStringLiteral("ConfirmDialog.qml");
    static DialogRequest confirmDialog(const ConfirmRequest &request);
};

}  // namespace tamsel
