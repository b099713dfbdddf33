#pragma once

#include "connection/CountryMatcher.h"
#include "connection/ProxyNode.h"
#include "connection/ProxyService.h"
#include "connection/Subscription.h"
#include "l10n/Texts.h"
#include "screens/nodes/DelayBadge.h"
#include "theme/Theme.h"
#include "util/Json.h"

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(tamsel::Subscription)

namespace tamsel {

// The node list's rows: the subscription's real nodes, each with its flag, its
// display name and what follows it (a spinner while measured, the delay badge,
// or nothing), following ProxyService. A change of delays, tests or selection
// updates only the rows it touches; only a new subscription resets the rows.
// The information entries (placeholder nodes) and the automatic choice are
// properties beside the rows: they are never selectable as nodes.
class NodeListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tamsel::ProxyService *proxyService READ proxyService WRITE setProxyService NOTIFY inputsChanged)
    Q_PROPERTY(tamsel::Theme *theme READ theme WRITE setTheme NOTIFY inputsChanged)
    Q_PROPERTY(tamsel::Texts *texts READ texts WRITE setTexts NOTIFY inputsChanged)
    Q_PROPERTY(tamsel::CountryMatcher *matcher READ matcher WRITE setMatcher NOTIFY inputsChanged)
    // A tamsel::Subscription in a QVariant, as the home tab's holder hands it on.
    Q_PROPERTY(QVariant subscription READ subscriptionValue WRITE setSubscriptionValue NOTIFY inputsChanged)
    Q_PROPERTY(QString selectedNode READ selectedNode WRITE setSelectedNode NOTIFY inputsChanged)
    // "" while the automatic choice is not resolved.
    Q_PROPERTY(QString autoSelectedNode READ autoSelectedNode WRITE setAutoSelectedNode NOTIFY inputsChanged)
    Q_PROPERTY(bool hasValidSubscription READ hasValidSubscription WRITE setHasValidSubscription NOTIFY inputsChanged)
    Q_PROPERTY(bool refreshing READ isRefreshing WRITE setRefreshing NOTIFY inputsChanged)
    Q_PROPERTY(bool infoExpanded READ isInfoExpanded WRITE setInfoExpanded NOTIFY infoChanged)

    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The information entries' display names; the section shows only when there are any.
    Q_PROPERTY(QStringList infoRows READ infoRows NOTIFY infoChanged)
    Q_PROPERTY(QString autoLabel READ autoLabel NOTIFY autoChanged)
    Q_PROPERTY(bool autoSelected READ isAutoSelected NOTIFY autoChanged)
    // "" without a delay for the resolved node.
    Q_PROPERTY(QString autoBadge READ autoBadge NOTIFY autoChanged)
    Q_PROPERTY(QColor autoBadgeColor READ autoBadgeColor NOTIFY autoChanged)
    // The name a pick of the automatic row hands on.
    Q_PROPERTY(QString autoNodeName READ autoNodeName CONSTANT)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        DisplayRole,     // the name without leading flags
        FlagRole,        // the country code, "" for none
        FlagSourceRole,  // the flag's image URL, "" for none
        SelectedRole,
        TrailingRole,  // "testing", "waiting", "badge" or "none"
        BadgeRole,     // "128ms" or the timeout text; "" without a delay
        BadgeColorRole,
    };
    Q_ENUM(Role)

    struct Row {
        QString name;
        QString display;
        std::optional<QString> flag;
        QString flagSource;
        bool selected = false;
        QString trailing;
        std::optional<QString> badge;
        std::optional<QColor> badgeColor;
        bool operator==(const Row &) const = default;
    };

    explicit NodeListModel(QObject *parent = nullptr);
    ~NodeListModel() override;

    ProxyService *proxyService() const { return m_service; }
    Theme *theme() const { return m_theme; }
    Texts *texts() const { return m_texts; }
    CountryMatcher *matcher() const { return m_matcher; }
    void setProxyService(ProxyService *service);
    void setTheme(Theme *theme);
    void setTexts(Texts *texts);
    void setMatcher(CountryMatcher *matcher);

    QVariant subscriptionValue() const;
    void setSubscriptionValue(const QVariant &value);
    void setSubscription(const Subscription &subscription);
    QString selectedNode() const { return m_selectedNode; }
    void setSelectedNode(const QString &node);
    QString autoSelectedNode() const { return m_autoSelectedNode; }
    void setAutoSelectedNode(const QString &node);
    bool hasValidSubscription() const { return m_hasValidSubscription; }
    void setHasValidSubscription(bool valid);
    bool isRefreshing() const { return m_refreshing; }
    void setRefreshing(bool refreshing);
    bool isInfoExpanded() const { return m_infoExpanded; }
    void setInfoExpanded(bool expanded);

    int count() const { return int(m_rows.size()); }
    QStringList infoRows() const { return m_infoRows; }
    QString autoLabel() const { return m_autoLabel; }
    bool isAutoSelected() const;
    QString autoBadge() const { return m_autoBadge.value_or(QString()); }
    QColor autoBadgeColor() const { return m_autoBadgeColor.value_or(QColor()); }
    const QList<Row> &rows() const { return m_rows; }
    static QString autoNodeName() { return QString::fromUtf16(kAutoSelectNodeName); }

    // A long press or right click on a row: measures that node when the user
    // may and the configuration allows single tests; false when nothing started.
    Q_INVOKABLE bool testNode(const QString &name);
    // True for a real node's name and the automatic choice.
    Q_INVOKABLE bool isPickable(const QString &name) const;

    // {"info": {"expanded", "rows"} or null, "auto": {"label", "selected", "badge"},
    //  "rows": [{"name", "display", "flag", "selected", "trailing", "badge", "badgeColor"}], "refreshing"}
    Json toJson() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void inputsChanged();
    void infoChanged();
    void autoChanged();
    void countChanged();

private:
    // What the connection service reports, read once per refresh.
    struct Measures {
        DelayResults delays;
        QSet<QString> testing;
        bool testingAll = false;
    };
    Measures measures() const;
    Row rowFor(const ProxyNode &node, const Measures &measures) const;
    // The name's flag; it changes only with the matcher.
    void setFlagParts(Row &row) const;
    // The choice and the measures; true when the row changed.
    bool updateRow(Row &row, const Measures &measures) const;
    void rebuild();
    void refreshRows();
    void refreshRowsWithFlags(bool flags);
    // Texts or colours changed: every badge is made again.
    void refreshBadges();
    DelayBadge badgeOf(int delay) const;
    void refreshAuto();
    const S &strings() const;
    const ThemeConfig &themeRecord() const;
    CountryMatcher &matcherRef() const;

    QPointer<ProxyService> m_service;
    QPointer<Theme> m_theme;
    QPointer<Texts> m_texts;
    QPointer<CountryMatcher> m_matcher;
    // Stands in while no matcher is given.
    std::unique_ptr<CountryMatcher> m_ownMatcher;
    QMetaObject::Connection m_serviceConnection;
    QMetaObject::Connection m_themeConnection;
    QMetaObject::Connection m_textsConnection;
    std::optional<Subscription> m_subscription;
    QList<ProxyNode> m_nodes;  // the real ones, in order
    QList<Row> m_rows;
    // One badge per delay value: a delay run refreshes every row per result.
    mutable QHash<int, DelayBadge> m_badges;
    QStringList m_infoRows;
    QString m_selectedNode;
    QString m_autoSelectedNode;
    QString m_autoLabel;
    std::optional<QString> m_autoBadge;
    std::optional<QColor> m_autoBadgeColor;
    bool m_hasValidSubscription = false;
    bool m_refreshing = false;
    bool m_infoExpanded = false;
    // What autoChanged last announced.
    bool m_autoShown = false;
    bool m_autoShownSelected = false;
};

}  // namespace tamsel
