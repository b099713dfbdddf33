#pragma once

#include "screens/auth/AuthScreenContext.h"
#include "screens/auth/CodeCountdown.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tamsel {

// What the registration and the password-reset pages share: the e-mail,
// password and mailed-code fields, the code row with its countdown, the busy
// flags and the messages for the page's toast.
class EmailCodeFormState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ANONYMOUS
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString emailCode READ emailCode WRITE setEmailCode NOTIFY changed)
    Q_PROPERTY(bool obscurePassword READ obscurePassword WRITE setObscurePassword NOTIFY changed)
    // The configuration's translations switch.
    Q_PROPERTY(bool languageButton READ languageButton NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isSendingCode READ isSendingCode NOTIFY changed)
    Q_PROPERTY(int countdown READ countdown NOTIFY changed)

public:
    ~EmailCodeFormState() override;

    void classBegin() override {}
    // Created by QML: takes the engine's sign-in context.
    void componentComplete() override;
    // A second call does nothing.
    void start(AuthScreenContext &context);

    QString email() const { return m_email; }
    void setEmail(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    QString emailCode() const { return m_emailCode; }
    void setEmailCode(const QString &text);
    bool obscurePassword() const { return m_obscurePassword; }
    void setObscurePassword(bool obscure);

    bool languageButton() const;
    bool isLoading() const { return m_isLoading; }
    bool isSendingCode() const { return m_isSendingCode; }
    int countdown() const { return m_countdown ? m_countdown->remaining() : 0; }

    // The send button and the submit button; each ignores a call while it is busy.
    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void submit();

    // What the two buttons run; nothing escapes either.
    QCoro::Task<> runSendCode();
    virtual QCoro::Task<> runSubmit() = 0;

signals:
    void changed();
    // A validation or panel message for the page's toast.
    void message(const QString &text);
    // The page is to be replaced by this route.
    void replaceRoute(const QString &route);

protected:
    // The panel's answer to a code request.
    struct CodeAnswer {
        bool sent = false;
        std::optional<QString> message;
    };

    // The log tag of the page, e.g. "[RegisterScreen] ".
    explicit EmailCodeFormState(QString tag, QObject *parent = nullptr);

    // Runs once start has the services.
    virtual void started() {}
    // The address the code is mailed to.
    virtual QString codeAddress() const { return m_email.trimmed(); }
    virtual QCoro::Task<CodeAnswer> requestCode(const QString &address) = 0;

    void setField(QString &field, const QString &text);
    void setFlag(bool &flag, bool value);

    // Set by start; the context outlives the engine.
    AuthScreenContext::Services *m_services = nullptr;
    const QString m_tag;
    QString m_email;
    QString m_password;
    QString m_emailCode;
    bool m_isLoading = false;
    // Ended first in the destructor: the tasks see it after every wait.
    Lifetime m_life;

private:
    bool m_obscurePassword = true;
    bool m_isSendingCode = false;
    std::unique_ptr<CodeCountdown> m_countdown;
};

}  // namespace tamsel
