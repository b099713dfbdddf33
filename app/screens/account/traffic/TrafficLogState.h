#pragma once

#include "net/metron/SSPanelMetronUserInfo.h"
#include "net/v2board/TrafficLogRecord.h"
#include "screens/account/AccountPagesContext.h"
#include "screens/account/traffic/TrafficChartModel.h"
#include "screens/shop/RowListModel.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

// The traffic log page: per-day upload and download with the chart on the
// v2board family, the node-usage entries on SSPanel-Metron; a full load with
// its error view and a quiet refresh that keeps the data when it fails.
class TrafficLogState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY changed)
    // Empty without an error.
    Q_PROPERTY(QString errorMessage READ errorText NOTIFY changed)
    Q_PROPERTY(bool metron READ isMetron NOTIFY changed)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY changed)
    Q_PROPERTY(QString uploadTotal READ uploadTotal NOTIFY changed)
    Q_PROPERTY(QString downloadTotal READ downloadTotal NOTIFY changed)
    Q_PROPERTY(QString total READ totalText NOTIFY changed)
    Q_PROPERTY(QString metronTotal READ metronTotalText NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // Rows {date, upload, download, total}, newest first.
    Q_PROPERTY(tamsel::RowListModel *days READ days CONSTANT)
    // Rows {node, time, traffic}, as the panel sent them.
    Q_PROPERTY(tamsel::RowListModel *entries READ entries CONSTANT)
    Q_PROPERTY(tamsel::TrafficChartModel *chart READ chart CONSTANT)

public:
    explicit TrafficLogState(QObject *parent = nullptr);
    ~TrafficLogState() override;

    void classBegin() override {}
    void componentComplete() override;
    void start(AccountPagesContext::Services services);

    // The bytes a traffic text names ("1.5 GB"); 0 without a number and a unit.
    static qint64 parseTrafficText(const QString &text);
    // "3/5 09:07" in local time.
    static QString logTimeText(qint64 seconds);

    bool isLoading() const { return m_loading; }
    bool isRefreshing() const { return m_refreshing; }
    const std::optional<QString> &errorMessage() const { return m_error; }
    bool isMetron() const;
    bool isEmpty() const;
    const QList<TrafficLogRecord> &records() const { return m_records; }
    const QList<SSPanelMetronTrafficLogRecord> &metronRecords() const { return m_metronRecords; }
    qint64 uploadBytes() const;
    qint64 downloadBytes() const;
    qint64 metronBytes() const;
    QString uploadTotal() const;
    QString downloadTotal() const;
    QString totalText() const;
    QString metronTotalText() const;
    int count() const { return int(m_metronRecords.size()); }
    RowListModel *days() const { return m_days; }
    RowListModel *entries() const { return m_entries; }
    TrafficChartModel *chart() const { return m_chart; }

    // The error view's retry and the header's refresh.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void refresh();
    QCoro::Task<> loadTrafficLog();
    QCoro::Task<> reload();

    // What the snapshot tool prints under "trafficLog".
    Json toJson() const;

signals:
    void changed();

private:
    const S &texts() const;
    QString errorText() const { return m_error.value_or(QString()); }
    void setRecords(QList<TrafficLogRecord> records);
    void setMetronRecords(QList<SSPanelMetronTrafficLogRecord> records);

    std::optional<AccountPagesContext::Services> m_services;
    QList<TrafficLogRecord> m_records;
    QList<SSPanelMetronTrafficLogRecord> m_metronRecords;
    bool m_loading = true;
    bool m_refreshing = false;
    std::optional<QString> m_error;
    RowListModel *m_days;
    RowListModel *m_entries;
    TrafficChartModel *m_chart;
    Lifetime m_life;
};

}  // namespace tamsel
