#pragma once

#include "screens/account/AccountPagesContext.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tamsel {

class UiDialog;

// The gift card page: the code, its redemption through the user state holder,
// the failure toasts and the success dialog whose button closes the page with
// true, so that the opener reloads the user.
class GiftCardState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool isRedeeming READ isRedeeming NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QStringList tips READ tips NOTIFY changed)

public:
    explicit GiftCardState(QObject *parent = nullptr);
    ~GiftCardState() override;

    void classBegin() override {}
    void componentComplete() override;
    void start(AccountPagesContext::Services services);

    const QString &code() const { return m_code; }
    void setCode(const QString &code);
    bool isRedeeming() const { return m_redeeming; }
    QString description() const;
    // The panel type's tips, then the common one.
    QStringList tips() const;

    Q_INVOKABLE void redeem();
    QCoro::Task<> redeemNow();

    // What the snapshot tool prints under "giftCard".
    Json toJson() const;

signals:
    void changed();
    void codeChanged();

private:
    const S &texts() const;
    QCoro::Task<> showResult(QString message);

    std::optional<AccountPagesContext::Services> m_services;
    QString m_code;
    bool m_redeeming = false;
    std::shared_ptr<UiDialog> m_dialog;
    Lifetime m_life;
};

}  // namespace tamsel
