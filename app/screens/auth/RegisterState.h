#pragma once

#include "net/v2board/PanelConfig.h"
#include "screens/auth/EmailCodeFormState.h"

#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tamsel {

class Timer;

// The registration page: the panel's registration settings (the guest
// configuration of the v2board family, the configured section on
// SSPanel-Metron), the form with its optional domain list, the code row with
// its countdown, and the registration, which signs the new account in.
// The base with its namespace: the QML type registration resolves no other spelling.
class RegisterState : public tamsel::EmailCodeFormState {
    Q_OBJECT
    QML_ELEMENT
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
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY changed)
    Q_PROPERTY(QString inviteCode READ inviteCode WRITE setInviteCode NOTIFY changed)
    Q_PROPERTY(bool obscureConfirm READ obscureConfirm WRITE setObscureConfirm NOTIFY changed)

public:
    static constexpr Millis kRecheckDelay{1500};

    explicit RegisterState(QObject *parent = nullptr);
    ~RegisterState() override;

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
    QString confirmation() const { return m_confirmation; }
    void setConfirmation(const QString &text);
    QString inviteCode() const { return m_inviteCode; }
    void setInviteCode(const QString &text);
    bool obscureConfirm() const { return m_obscureConfirm; }
    void setObscureConfirm(bool obscure);

    QCoro::Task<> runSubmit() override;
    // Ends when the settings have been read (at once on SSPanel-Metron).
    QCoro::Task<> loadPanelConfig();

protected:
    // Starts loading the registration settings.
    void started() override;
    QString codeAddress() const override { return fullEmail(); }
    QCoro::Task<CodeAnswer> requestCode(const QString &address) override;

private:
    // No answer from the panel: no code, no invite code, registration open, no domain list.
    static PanelConfig fallbackConfig();
    void adoptConfig(PanelConfig config);
    void ensureSelectedSuffix();
    void recheckConfiguredSuffixes();

    QString m_name;
    QString m_confirmation;
    QString m_inviteCode;
    bool m_obscureConfirm = true;
    bool m_isLoadingConfig = true;
    std::optional<PanelConfig> m_panelConfig;
    std::optional<QString> m_selectedSuffix;
    std::unique_ptr<Timer> m_recheck;
};

}  // namespace tamsel
