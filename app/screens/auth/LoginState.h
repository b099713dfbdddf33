#pragma once

#include "screens/auth/AuthScreenContext.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>

#include <QCoro/QCoroTask>

namespace tamsel {

// The sign-in page's state: the two fields, the remember switch and the
// running sign-in. It signs in on either panel family through AuthService,
// keeps the remembered e-mail and password only in the secure store (the plain
// preferences hold just the flag), moves plain values of older versions there
// once, and replaces the page with the main screen after a good sign-in. A
// state that has gone is not touched again by its running tasks.
class LoginState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool obscurePassword READ obscurePassword NOTIFY obscurePasswordChanged)
    Q_PROPERTY(bool rememberPassword READ rememberPassword NOTIFY rememberPasswordChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The configuration's translations switch.
    Q_PROPERTY(bool languageButton READ languageButton NOTIFY configChanged)
    // The configuration asks for a customer-service entry on this page.
    Q_PROPERTY(bool customerServiceButton READ customerServiceButton NOTIFY configChanged)
public:
    static inline const QString kRememberKey = QStringLiteral("remember_password");
    static inline const QString kSecureEmailKey = QStringLiteral("secure_saved_email");
    static inline const QString kSecurePasswordKey = QStringLiteral("secure_saved_password");
    static inline const QString kLegacyEmailKey = QStringLiteral("saved_email");
    static inline const QString kLegacyPasswordKey = QStringLiteral("saved_password");

    explicit LoginState(QObject *parent = nullptr);
    ~LoginState() override;

    void classBegin() override {}
    // Created by QML: starts with the engine's sign-in context.
    void componentComplete() override;
    // Reads the configuration and starts loading the remembered values; a second call does nothing.
    void start(AuthScreenContext &context);

    // The first three characters and "***"; an address of three or fewer stays whole.
    static QString maskEmail(const QString &email);

    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    bool obscurePassword() const { return m_obscurePassword; }
    bool rememberPassword() const { return m_rememberPassword; }
    bool isLoading() const { return m_isLoading; }
    bool languageButton() const { return m_languageButton; }
    bool customerServiceButton() const { return m_customerServiceButton; }
    // The load begun at start has ended.
    bool credentialsLoaded() const { return m_credentialsLoaded; }

    // The sign-in button's action; ignored while a sign-in runs.
    Q_INVOKABLE void handleLogin();
    // Enter in the password field: signs in when both fields hold text.
    Q_INVOKABLE void submitFromKeyboard();
    Q_INVOKABLE void toggleObscure();
    Q_INVOKABLE void toggleRemember();
    Q_INVOKABLE void openCustomerService();

    QCoro::Task<> login();
    QCoro::Task<> loadSavedCredentials();
    // After a good sign-in; failures are logged and swallowed.
    static QCoro::Task<> saveCredentials(AuthScreenContext::Services &services, bool remember, QString email,
                                         QString password);
    // Moves the plain values of older versions into the secure store; a plain
    // value goes only once the store has it on disk.
    static QCoro::Task<> migrateLegacyCredentials(AuthScreenContext::Services &services);

signals:
    void emailChanged();
    void passwordChanged();
    void obscurePasswordChanged();
    void rememberPasswordChanged();
    void isLoadingChanged();
    void configChanged();
    // A message for the user, shown as the sign-in pages show them.
    void message(const QString &text);

private:
    // The two buttons from the configuration's current record.
    void readConfig();
    void setLoading(bool loading);

    QPointer<AuthScreenContext> m_context;
    QString m_email;
    QString m_password;
    bool m_obscurePassword = true;
    bool m_rememberPassword = false;
    bool m_isLoading = false;
    bool m_languageButton = false;
    bool m_customerServiceButton = false;
    bool m_credentialsLoaded = false;
    Lifetime m_life;
};

}  // namespace tamsel
