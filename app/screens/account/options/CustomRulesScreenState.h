#pragma once

#include "screens/account/options/OptionsScreenContext.h"
#include "screens/shop/RowListModel.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace tamsel {

// The custom routing rules editor: the add-rule form with its type and policy
// pickers, the local rules and the remote rule lists. The rules live in
// CustomRulesService; each change is applied to a running connection through
// the application's RulesReloadScheduler.
class CustomRulesScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString selectedType READ selectedType NOTIFY changed)
    Q_PROPERTY(QString selectedPolicy READ selectedPolicy NOTIFY changed)
    Q_PROPERTY(QString typeLabel READ typeLabel NOTIFY changed)
    Q_PROPERTY(QString typeIcon READ typeIcon NOTIFY changed)
    Q_PROPERTY(QString typeHint READ typeHint NOTIFY changed)
    Q_PROPERTY(QString policyLabel READ policyLabel NOTIFY changed)
    Q_PROPERTY(QString policyIcon READ policyIcon NOTIFY changed)
    Q_PROPERTY(QString policyColor READ policyColor NOTIFY changed)
    // The two fields' texts, as typed; typing clears a shown error.
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY changed)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY changed)
    Q_PROPERTY(QString valueError READ valueError NOTIFY changed)
    Q_PROPERTY(QString urlError READ urlError NOTIFY changed)
    Q_PROPERTY(bool isAddingUrl READ isAddingUrl NOTIFY changed)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY changed)
    Q_PROPERTY(QString localCountText READ localCountText NOTIFY changed)
    Q_PROPERTY(tamsel::RowListModel *local READ local CONSTANT)
    Q_PROPERTY(tamsel::RowListModel *remote READ remote CONSTANT)

public:
    static inline const QString kPreviewRoute = QStringLiteral("/rules-preview");

    struct ParsedRule {
        QString type;
        QString value;
        QString policy;
        bool operator==(const ParsedRule &) const = default;
    };
    struct Policy {
        QString label;
        QString color;
        QString icon;
    };

    static const QStringList &ruleTypes();
    static const QStringList &policies();
    // A stored line as the list shows it.
    static ParsedRule parseRuleLine(const QString &line);
    // The type's label, or the type text itself when it is none of the form's.
    static QString typeLabelOf(const S &s, const QString &type);
    static QString typeIconOf(const QString &type);
    static QString typeHintOf(const QString &type);
    // Compared in upper case; anything but DIRECT and REJECT is the proxy.
    static Policy policyOf(const S &s, const QString &policy);
    // The host of a URL, or the URL itself when it has none.
    static QString hostOf(const QString &url);

    explicit CustomRulesScreenState(QObject *parent = nullptr);
    ~CustomRulesScreenState() override;

    void classBegin() override {}
    void componentComplete() override;
    void start(OptionsScreenContext &context);

    QString selectedType() const { return m_type; }
    QString selectedPolicy() const { return m_policy; }
    QString typeLabel() const;
    QString typeIcon() const { return typeIconOf(m_type); }
    QString typeHint() const { return typeHintOf(m_type); }
    QString policyLabel() const;
    QString policyIcon() const;
    QString policyColor() const;
    QString value() const { return m_value; }
    void setValue(const QString &value);
    QString url() const { return m_url; }
    void setUrl(const QString &url);
    QString valueError() const { return m_valueError; }
    QString urlError() const { return m_urlError; }
    bool isAddingUrl() const { return m_isAddingUrl; }
    bool isRefreshing() const { return m_isRefreshing; }
    QString localCountText() const;
    RowListModel *local() const { return m_local; }
    RowListModel *remote() const { return m_remote; }

    Q_INVOKABLE void selectType(const QString &type);
    Q_INVOKABLE void selectPolicy(const QString &policy);
    // The bottom sheets; the choice made there becomes the selection.
    Q_INVOKABLE void pickType();
    Q_INVOKABLE void pickPolicy();
    Q_INVOKABLE void tapAddRule();
    Q_INVOKABLE void tapAddUrl();
    Q_INVOKABLE void tapRefresh();
    Q_INVOKABLE void tapRemoveUrl(const QString &url);
    Q_INVOKABLE void tapRemoveLocal(int index);
    Q_INVOKABLE void tapClearLocal();
    Q_INVOKABLE void showPreview(const QString &url);

    // Each never throws.
    QCoro::Task<> addStructuredRule();
    QCoro::Task<> addRemoteUrl();
    QCoro::Task<> refreshRemoteRules();
    QCoro::Task<> removeRemoteUrl(QString url);
    QCoro::Task<> removeLocalRule(int index);
    QCoro::Task<> clearLocalRules();

    // What the tool prints under "customRules"; its "changedAt" counts from shownAt (ms since the epoch).
    Json toJson() const;
    qint64 shownAt() const { return m_shownAt; }

signals:
    void changed();

private:
    QCoro::Task<> pick(bool type);
    void rebuild();
    // After a change is stored: the lists again, and the connection follows.
    void changeDone();

    OptionsScreenContext::Services *m_services = nullptr;
    QString m_type = QStringLiteral("DOMAIN-SUFFIX");
    QString m_policy = QStringLiteral("PROXY");
    QString m_value;
    QString m_url;
    QString m_valueError;
    QString m_urlError;
    bool m_isAddingUrl = false;
    bool m_isRefreshing = false;
    RowListModel *m_local;
    RowListModel *m_remote;
    qint64 m_shownAt = 0;
    QList<qint64> m_changedAt;
    Lifetime m_life;
};

}  // namespace tamsel
