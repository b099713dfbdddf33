#pragma once

#include "screens/auth/EmailCodeFormState.h"

#include <QQmlEngine>

namespace tamsel {

// The password-reset page: the mailed code and the reset, always through the
// v2board-family endpoints whatever panel type is configured; a reset that
// went through leads back to the sign-in page.
// The base with its namespace: the QML type registration resolves no other spelling.
class PasswordResetState : public tamsel::EmailCodeFormState {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit PasswordResetState(QObject *parent = nullptr);

    QCoro::Task<> runSubmit() override;

protected:
    QCoro::Task<CodeAnswer> requestCode(const QString &address) override;
};

}  // namespace tamsel
