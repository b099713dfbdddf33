#pragma once

#include "net/metron/SSPanelMetronPurchase.h"
#include "screens/shop/RowListModel.h"
#include "screens/shop/ShopContext.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <array>

namespace tamsel {

// The orders page of SSPanel-Metron: the bought plans, the recharge log and the
// payments in three tabs, each loaded on its own; a failure only empties its tab.
class OrderRecordsState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QColor primary READ primary WRITE setPrimary NOTIFY changed)
    Q_PROPERTY(int tab READ tab NOTIFY changed)
    // Per tab: {loading, failed, count}.
    Q_PROPERTY(QVariantList tabs READ tabStates NOTIFY changed)
    Q_PROPERTY(tamsel::RowListModel *bought READ bought CONSTANT)
    Q_PROPERTY(tamsel::RowListModel *charges READ charges CONSTANT)
    Q_PROPERTY(tamsel::RowListModel *payments READ payments CONSTANT)

public:
    enum Tab { boughtTab = 0, chargeTab = 1, payTab = 2 };
    static constexpr int kTabs = 3;

    explicit OrderRecordsState(QObject *parent = nullptr);
    ~OrderRecordsState() override;

    void classBegin() override {}
    void componentComplete() override;
    // Loads the three tabs; a second call does nothing.
    void start(ShopContext::Services &services);

    // "充值码", "支付宝", "微信", "返利", else "其他".
    static QString chargeTypeWord(qint64 type);
    // The shortest decimal that keeps at least one decimal digit: 10 → "10.0", 0.5 → "0.5".
    static QString shortestDecimal(double number);
    static bool isDoneStatus(const QString &status);

    QColor primary() const { return m_primary; }
    void setPrimary(const QColor &primary);
    int tab() const { return m_tab; }
    QVariantList tabStates() const;
    bool isTabLoading(int tab) const { return m_state[tab].loading; }
    bool hasTabFailed(int tab) const { return m_state[tab].failed; }
    RowListModel *bought() const { return m_models[boughtTab]; }
    RowListModel *charges() const { return m_models[chargeTab]; }
    RowListModel *payments() const { return m_models[payTab]; }
    RowListModel *model(int tab) const { return m_models[tab]; }
    bool isBusy() const { return m_busy > 0; }

    Q_INVOKABLE void selectTab(int tab);
    // Reloads every tab; the header's button, never disabled.
    Q_INVOKABLE void refreshAll();
    // Reloads one tab: its pull-down.
    Q_INVOKABLE void refreshTab(int tab);
    QCoro::Task<> loadTab(int tab);

    // {tab, tabs [{loading, failed, count}], items of the shown tab}
    Json toJson() const;

signals:
    void changed();

private:
    struct TabState {
        bool loading = true;
        bool failed = false;
        // Bumped by every load: only the newest load's answer is applied.
        quint64 generation = 0;
    };

    void updateModels();
    QList<QVariantMap> boughtRows() const;
    QList<QVariantMap> chargeRows() const;
    QList<QVariantMap> payRows() const;
    const S &texts() const;

    ShopContext::Services *m_services = nullptr;
    QColor m_primary;
    int m_tab = boughtTab;
    std::array<TabState, kTabs> m_state{};
    QList<SSPanelMetronBoughtRecord> m_boughtRecords;
    QList<SSPanelMetronChargeRecord> m_chargeRecords;
    QList<SSPanelMetronPayRecord> m_payRecords;
    std::array<RowListModel *, kTabs> m_models{};
    int m_busy = 0;
    Lifetime m_life;
};

}  // namespace tamsel
