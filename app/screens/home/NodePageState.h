#pragma once

#include "connection/ProxyService.h"
#include "screens/home/HomeScreenProvider.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariant>

#include <QCoro/QCoroTask>

namespace tamsel {

class MainScreenContext;

// The stand-in node page's state: the home tab's nodes, a pick that selects
// the node in the connection and closes the page with {"node": name}, and a
// pull-down that reloads the subscription.
class NodePageState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(tamsel::HomeScreenProvider *home READ home WRITE setHome NOTIFY homeChanged)
    Q_PROPERTY(QStringList nodeNames READ nodeNames NOTIFY nodesChanged)
    // What the node list shows: the connection, the home tab's subscription and choice.
    Q_PROPERTY(tamsel::ProxyService *proxyService READ proxyService NOTIFY homeChanged)
    Q_PROPERTY(QVariant subscription READ subscription NOTIFY nodesChanged)
    Q_PROPERTY(QString selectedNode READ selectedNode NOTIFY nodesChanged)
    Q_PROPERTY(QString autoSelectedNode READ autoSelectedNode NOTIFY nodesChanged)
    Q_PROPERTY(bool hasValidSubscription READ hasValidSubscription NOTIFY nodesChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
    explicit NodePageState(QObject *parent = nullptr);
    ~NodePageState() override;

    void classBegin() override {}
    void componentComplete() override;
    void start(MainScreenContext &context);

    HomeScreenProvider *home() const { return m_home; }
    void setHome(HomeScreenProvider *home);
    QStringList nodeNames() const;
    ProxyService *proxyService() const;
    QVariant subscription() const;
    QString selectedNode() const;
    QString autoSelectedNode() const;
    bool hasValidSubscription() const;
    bool refreshing() const { return m_refreshing; }

    Q_INVOKABLE void pick(const QString &name);
    Q_INVOKABLE void refresh();
    QCoro::Task<> picked(QString name);
    QCoro::Task<> refreshed();

signals:
    void homeChanged();
    void nodesChanged();
    void refreshingChanged();

private:
    MainScreenContext *m_context = nullptr;
    QPointer<HomeScreenProvider> m_home;
    QMetaObject::Connection m_homeWatch;
    bool m_refreshing = false;
    bool m_picking = false;
    Lifetime m_life;
};

}  // namespace tamsel
