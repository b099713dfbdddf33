#pragma once

#include "screens/account/AccountScreenContext.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <QCoro/QCoroTask>

namespace tamsel {

// The change-password page: three fields used exactly as typed, the two
// visibility switches, the change on the panel and, after it, a dialog whose
// button signs out and leaves the sign-in page as the only page.
class ChangePasswordState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString currentPassword READ currentPassword WRITE setCurrentPassword NOTIFY changed)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY changed)
    Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY changed)
    Q_PROPERTY(bool obscureNewPassword READ obscureNewPassword NOTIFY changed)
    Q_PROPERTY(bool obscureConfirm READ obscureConfirm NOTIFY changed)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY changed)
    Q_PROPERTY(bool isFormValid READ isFormValid NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(QString confirmMismatchText READ confirmMismatchText NOTIFY changed)

public:
    static inline const QString kSuccessDialog = QStringLiteral("PasswordChangedDialog.qml");
    static inline const QString kSuccessDialogName = QStringLiteral("changePassword.successDialog");
    static constexpr int kMinLength = 8;

    explicit ChangePasswordState(QObject *parent = nullptr);
    ~ChangePasswordState() override;

    void classBegin() override {}
    void componentComplete() override;
    void start(AccountScreenContext &context);

    const QString &currentPassword() const { return m_current; }
    const QString &newPassword() const { return m_new; }
    const QString &confirmPassword() const { return m_confirm; }
    void setCurrentPassword(const QString &text);
    void setNewPassword(const QString &text);
    void setConfirmPassword(const QString &text);
    bool obscureNewPassword() const { return m_obscureNew; }
    bool obscureConfirm() const { return m_obscureConfirm; }
    bool isSubmitting() const { return m_isSubmitting; }
    // Between the success dialog's button and the sign-in page: forgetting the password, signing out.
    bool isLeaving() const { return m_leaving; }
    bool isFormValid() const;
    bool canSubmit() const { return isFormValid() && !m_isSubmitting; }
    // The mismatch error while the repeat is not empty and differs; empty otherwise.
    QString confirmMismatchText() const;

    Q_INVOKABLE void toggleNewPassword();
    Q_INVOKABLE void toggleConfirm();
    Q_INVOKABLE void tapSubmit();

    QCoro::Task<> submit();

    // What the tool prints under "changePassword".
    Json toJson() const;

signals:
    void changed();

private:
    QCoro::Task<> showSuccessDialog();
    void setField(QString &field, const QString &text);

    AccountScreenContext::Services *m_services = nullptr;
    QString m_current;
    QString m_new;
    QString m_confirm;
    bool m_obscureNew = true;
    bool m_obscureConfirm = true;
    bool m_isSubmitting = false;
    bool m_leaving = false;
    Lifetime m_life;
};

}  // namespace tamsel
