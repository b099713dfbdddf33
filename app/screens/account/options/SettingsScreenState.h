#pragma once

#include "screens/account/options/OptionsScreenContext.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tamsel {

class UiDialog;

// The proxy settings page: the local port with its editor dialog, the address
// copied on tap, the summary of the custom rules and three switches. Every
// value lives in a service; the page shows it and calls what changes it.
class SettingsScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int port READ port NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString rulesSummary READ rulesSummary NOTIFY changed)
    Q_PROPERTY(bool fetchViaProxy READ fetchViaProxy NOTIFY changed)
    Q_PROPERTY(bool rememberLastNode READ rememberLastNode NOTIFY changed)
    Q_PROPERTY(bool ipv6 READ ipv6 NOTIFY changed)
    // The port dialog's entry; empty while the dialog is closed.
    Q_PROPERTY(QString portText READ portTextValue WRITE setPortText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    static inline const QString kRulesRoute = QStringLiteral("/custom-rules");
    static inline const QString kPortDialog = QStringLiteral("settings.port");

    explicit SettingsScreenState(QObject *parent = nullptr);
    ~SettingsScreenState() override;

    void classBegin() override {}
    void componentComplete() override;
    void start(OptionsScreenContext &context);

    // "127.0.0.1:" and the port.
    static QString addressOf(int port);
    // The rule-count text, with the remote-source text behind it when there are remote URLs.
    static QString summaryOf(const S &s, qint64 mergedRules, qint64 remoteUrls);

    int port() const;
    QString address() const { return addressOf(port()); }
    QString rulesSummary() const;
    bool fetchViaProxy() const;
    bool rememberLastNode() const;
    bool ipv6() const;
    const std::optional<QString> &portText() const { return m_portText; }
    QString portTextValue() const { return m_portText.value_or(QString()); }
    void setPortText(const QString &text);
    bool busy() const { return m_busy > 0; }

    Q_INVOKABLE void editProxyPort();
    Q_INVOKABLE void confirmPort();
    Q_INVOKABLE void copyProxyAddress();
    Q_INVOKABLE void openCustomRules();
    Q_INVOKABLE void toggleFetchViaProxy(bool on);
    Q_INVOKABLE void toggleRememberLastNode(bool on);
    Q_INVOKABLE void toggleIpv6(bool on);

    // The dialog's confirm with its text; never throws.
    QCoro::Task<> changeProxyPort(QString text);
    QCoro::Task<> setFetchViaProxy(bool on);
    QCoro::Task<> setRememberLastNode(bool on);
    QCoro::Task<> setIpv6(bool on);
    // Back from the editor, whatever it answered: the summary again.
    QCoro::Task<> showCustomRules();

    // What the tool prints under "settings".
    Json toJson() const;

signals:
    void changed();

private:
    OptionsScreenContext::Services *m_services = nullptr;
    std::optional<QString> m_portText;
    std::shared_ptr<UiDialog> m_portDialog;
    // Shown at once after a tap on the switch, until the connection service speaks.
    std::optional<bool> m_ipv6Shown;
    int m_busy = 0;
    QMetaObject::Connection m_proxyWatch;
    Lifetime m_life;
};

}  // namespace tamsel
