#pragma once

#include "net/metron/SSPanelMetronUserInfo.h"
#include "net/v2board/InviteInfo.h"
#include "screens/account/AccountPagesContext.h"
#include "screens/shop/RowListModel.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tamsel {

class UiDialog;

// The invite page: statistics, commission with its transfer and withdraw
// dialogs, the how-it-works steps and the codes with their invitation links,
// on both panel families.
class InviteScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool generating READ isGenerating NOTIFY changed)
    Q_PROPERTY(bool transferring READ isTransferring NOTIFY changed)
    Q_PROPERTY(bool withdrawing READ isWithdrawing NOTIFY changed)
    Q_PROPERTY(QString rate READ rateText NOTIFY changed)
    Q_PROPERTY(QString invitedLabel READ invitedLabel NOTIFY changed)
    Q_PROPERTY(QString invited READ invitedText NOTIFY changed)
    Q_PROPERTY(QString pending READ pendingText NOTIFY changed)
    Q_PROPERTY(QString total READ totalText NOTIFY changed)
    Q_PROPERTY(bool commissionShown READ commissionShown NOTIFY changed)
    Q_PROPERTY(QString available READ availableText NOTIFY changed)
    Q_PROPERTY(bool transferEnabled READ transferEnabled NOTIFY changed)
    Q_PROPERTY(bool withdrawEnabled READ withdrawEnabled NOTIFY changed)
    Q_PROPERTY(QString withdrawNote READ withdrawNote NOTIFY changed)
    // [{n, text}]
    Q_PROPERTY(QVariantList steps READ steps NOTIFY changed)
    Q_PROPERTY(bool generateShown READ generateShown NOTIFY changed)
    // Rows {code, countText (empty when unknown), links}; links rows {label, link, position}.
    Q_PROPERTY(tamsel::RowListModel *codes READ codes CONSTANT)
    // The open dialogs' figures.
    Q_PROPERTY(QString dialogAvailable READ dialogAvailable NOTIFY changed)
    Q_PROPERTY(QStringList methods READ methods NOTIFY changed)
    Q_PROPERTY(int selectedMethod READ selectedMethod NOTIFY changed)
    Q_PROPERTY(QString accountHint READ accountHint NOTIFY changed)

public:
    explicit InviteScreenState(QObject *parent = nullptr);
    ~InviteScreenState() override;

    void classBegin() override {}
    // Created by QML: starts with the engine's services and loads.
    void componentComplete() override;
    void start(AccountPagesContext::Services services);

    bool isLoading() const { return m_loading; }
    bool isGenerating() const { return m_generating; }
    bool isTransferring() const { return m_transferring; }
    bool isWithdrawing() const { return m_withdrawing; }
    const std::optional<InviteInfo> &inviteInfo() const { return m_info; }

    QString rateText() const;
    QString invitedLabel() const;
    QString invitedText() const;
    QString pendingText() const;
    QString totalText() const;
    bool commissionShown() const;
    qint64 availableCents() const;
    QString availableText() const;
    bool withdrawOffered() const;
    qint64 withdrawLimit() const;
    bool transferEnabled() const;
    bool withdrawEnabled() const;
    QString withdrawNote() const;
    QVariantList steps() const;
    bool generateShown() const;
    RowListModel *codes() const { return m_codes; }
    QString dialogAvailable() const;
    const QStringList &methods() const { return m_methods; }
    int selectedMethod() const { return m_selectedMethod; }
    QString accountHint() const;

    Q_INVOKABLE void reload();
    Q_INVOKABLE void generate();
    Q_INVOKABLE void openTransfer();
    Q_INVOKABLE void openWithdraw();
    // The dialogs' confirm: false (with a toast) when the input is refused and the dialog stays.
    Q_INVOKABLE bool confirmTransfer(const QString &typed);
    Q_INVOKABLE bool confirmWithdraw(const QString &account);
    Q_INVOKABLE void selectMethod(int index);
    // Puts the text on the clipboard and says so.
    Q_INVOKABLE void copyToClipboard(const QString &text);
    // The code row's copy icon: the same with a success toast.
    Q_INVOKABLE void copyCode(const QString &code);
    // Hands the share message of the link to the platform's share facility.
    Q_INVOKABLE void share(const QString &link);

    QCoro::Task<> loadInviteData();
    QCoro::Task<> generateCode();
    QCoro::Task<> transferCommission(qint64 cents);
    QCoro::Task<> withdraw(QString method, QString account);

    // What the snapshot tool prints under "invite".
    Json toJson() const;

signals:
    void changed();

private:
    const S &texts() const;
    QCoro::Task<> loadMetronInviteData();
    void rebuildCodes();
    std::optional<qint64> statValue(std::optional<qint64> InviteStat::*field) const;
    std::shared_ptr<UiDialog> openDialog(const QString &file, const QString &name);

    std::optional<AccountPagesContext::Services> m_services;
    std::optional<InviteInfo> m_info;
    std::optional<SSPanelMetronInviteInfo> m_metronInfo;
    bool m_loading = true;
    bool m_generating = false;
    bool m_transferring = false;
    bool m_withdrawing = false;
    RowListModel *m_codes;
    QList<RowListModel *> m_linkModels;
    std::shared_ptr<UiDialog> m_transferDialog;
    std::shared_ptr<UiDialog> m_withdrawDialog;
    qint64 m_dialogAvailable = 0;
    QStringList m_methods;
    int m_selectedMethod = 0;
    Lifetime m_life;
};

}  // namespace tamsel
