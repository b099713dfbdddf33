#pragma once

#include "screens/shop/RowListModel.h"
#include "screens/shop/ShopContext.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QMetaObject>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

// The balance top-up: a preset or a typed whole amount in yuan, paid through
// the payment page on the v2board family or in the browser on SSPanel-Metron.
class DepositState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString balance READ balanceText NOTIFY changed)
    Q_PROPERTY(tamsel::RowListModel *presets READ presets CONSTANT)
    Q_PROPERTY(QString customText READ customText NOTIFY changed)
    Q_PROPERTY(bool customMode READ isCustomMode NOTIFY changed)
    Q_PROPERTY(bool valid READ isValid NOTIFY changed)
    Q_PROPERTY(bool submitting READ isSubmitting NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)

public:
    // Below a million yuan.
    static constexpr int kMaxDigits = 6;

    explicit DepositState(QObject *parent = nullptr);
    ~DepositState() override;

    void classBegin() override {}
    void componentComplete() override;
    void start(ShopContext::Services &services);

    // Digits only, at most six, as a plain decimal integer: no sign, exponent or infinity.
    static std::optional<qint64> readAmount(const QString &text);

    QString balanceText() const;
    RowListModel *presets() const { return m_presets; }
    QString customText() const { return m_customText; }
    bool isCustomMode() const { return m_customMode; }
    std::optional<qint64> effectiveAmount() const;
    bool isValid() const;
    bool isSubmitting() const { return m_submitting; }
    QString buttonLabel() const;
    bool isBusy() const { return m_busy > 0; }

    Q_INVOKABLE void selectPreset(qint64 amount);
    // A tap into the field: the preset is no longer chosen.
    Q_INVOKABLE void focusCustom();
    Q_INVOKABLE void setCustomText(const QString &text);
    Q_INVOKABLE void submit();
    QCoro::Task<> submitNow();

    // {balance, presets, custom, valid, submitting, button}
    Json toJson() const;

signals:
    void changed();

private:
    QCoro::Task<> submitOrder(qint64 yuan);
    QCoro::Task<> submitMetron(qint64 yuan);
    void updatePresets();
    const S &texts() const;

    ShopContext::Services *m_services = nullptr;
    std::optional<qint64> m_selected;
    QString m_customText;
    bool m_customMode = false;
    bool m_submitting = false;
    int m_busy = 0;
    QMetaObject::Connection m_userWatch;
    RowListModel *m_presets;
    Lifetime m_life;
};

}  // namespace tamsel
