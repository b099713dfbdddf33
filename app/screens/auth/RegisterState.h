#pragma once

#include "net/v2board/PanelConfig.h"
#include "screens/auth/AuthScreenContext.h"
#include "screens/auth/CodeCountdown.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tamsel {

class Timer;

// The registration page: the panel's registration settings (the guest
// configuration of the v2board family, the configured section on
// SSPanel-Metron), the form with its optional domain list, the code row with
// its countdown, and the registration, which signs the new account in.
class RegisterState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool isLoadingConfig READ isLoadingConfig NOTIFY changed)
    // SSPanel-Metron asks for an optional user name.
    Q_PROPERTY(bool showsNameField READ showsNameField NOTIFY changed)
    Q_PROPERTY(QStringList emailSuffixes READ emailSuffixes NOTIFY changed)
    // Empty while none is chosen.
    Q_PROPERTY(QString selectedSuffix READ selectedSuffixText WRITE selectSuffix NOTIFY changed)
    // The drop-down's row of the chosen domain, -1 for none.
    Q_PROPERTY(int selectedSuffixIndex READ selectedSuffixIndex NOTIFY changed)
    Q_PROPERTY(QString fullEmail READ fullEmail NOTIFY changed)
    Q_PROPERTY(bool requiresEmailCode READ requiresEmailCode NOTIFY changed)
    Q_PROPERTY(bool requiresInviteCode READ requiresInviteCode NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY changed)
    Q_PROPERTY(QString inviteCode READ inviteCode WRITE setInviteCode NOTIFY changed)
    Q_PROPERTY(QString emailCode READ emailCode WRITE setEmailCode NOTIFY changed)
    Q_PROPERTY(bool obscurePassword READ obscurePassword WRITE setObscurePassword NOTIFY changed)
    Q_PROPERTY(bool obscureConfirm READ obscureConfirm WRITE setObscureConfirm NOTIFY changed)
    // The configuration's translations switch.
    Q_PROPERTY(bool languageButton READ languageButton NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isSendingCode READ isSendingCode NOTIFY changed)
    Q_PROPERTY(int countdown READ countdown NOTIFY changed)

public:
    static constexpr Millis kRecheckDelay{1500};

    explicit RegisterState(QObject *parent = nullptr);
    ~RegisterState() override;

    void classBegin() override {}
    // Created by QML: starts with the engine's sign-in context.
    void componentComplete() override;
    // Starts loading the registration settings; a second call does nothing.
    void start(AuthScreenContext &context);

    bool isLoadingConfig() const { return m_isLoadingConfig; }
    bool showsNameField() const;
    const std::optional<PanelConfig> &panelConfig() const { return m_panelConfig; }
    QStringList emailSuffixes() const;
    const std::optional<QString> &selectedSuffix() const { return m_selectedSuffix; }
    QString selectedSuffixText() const { return m_selectedSuffix.value_or(QString()); }
    int selectedSuffixIndex() const { return m_selectedSuffix ? int(emailSuffixes().indexOf(*m_selectedSuffix)) : -1; }
    void selectSuffix(const QString &suffix);
    QString fullEmail() const;
    bool requiresEmailCode() const;
    bool requiresInviteCode() const;

    QString name() const { return m_name; }
    void setName(const QString &text);
    QString email() const { return m_email; }
    void setEmail(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    QString confirmation() const { return m_confirmation; }
    void setConfirmation(const QString &text);
    QString inviteCode() const { return m_inviteCode; }
    void setInviteCode(const QString &text);
    QString emailCode() const { return m_emailCode; }
    void setEmailCode(const QString &text);
    bool obscurePassword() const { return m_obscurePassword; }
    void setObscurePassword(bool obscure);
    bool obscureConfirm() const { return m_obscureConfirm; }
    void setObscureConfirm(bool obscure);

    bool languageButton() const;
    bool isLoading() const { return m_isLoading; }
    bool isSendingCode() const { return m_isSendingCode; }
    int countdown() const { return m_countdown ? m_countdown->remaining() : 0; }

    // The send button and the registration button; each ignores a call while it is busy.
    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void submit();

    // What the two buttons run; nothing escapes either.
    QCoro::Task<> runSendCode();
    QCoro::Task<> runSubmit();
    // Ends when the settings have been read (at once on SSPanel-Metron).
    QCoro::Task<> loadPanelConfig();

signals:
    void changed();
    // A validation or panel message for the page's toast.
    void message(const QString &text);
    // The page is to be replaced by this route.
    void replaceRoute(const QString &route);

private:
    // No answer from the panel: no code, no invite code, registration open, no domain list.
    static PanelConfig fallbackConfig();
    void adoptConfig(PanelConfig config);
    void ensureSelectedSuffix();
    void recheckConfiguredSuffixes();
    void setField(QString &field, const QString &text);

    // Set by start; the context outlives the engine.
    AuthScreenContext::Services *m_services = nullptr;
    QString m_name;
    QString m_email;
    QString m_password;
    QString m_confirmation;
    QString m_inviteCode;
    QString m_emailCode;
    bool m_obscurePassword = true;
    bool m_obscureConfirm = true;
    bool m_isLoading = false;
    bool m_isSendingCode = false;
    bool m_isLoadingConfig = true;
    std::optional<PanelConfig> m_panelConfig;
    std::optional<QString> m_selectedSuffix;
    std::unique_ptr<CodeCountdown> m_countdown;
    std::unique_ptr<Timer> m_recheck;
    // Ended first in the destructor: the tasks see it after every wait.
    Lifetime m_life;
};

}  // namespace tamsel
