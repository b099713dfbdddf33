#pragma once

#include "screens/account/options/OptionsScreenContext.h"
#include "screens/shop/RowListModel.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <QCoro/QCoroTask>

namespace tamsel {

class AppConfigService;

// The more-options page: the account and application entries that the
// profile tab has no room for, shown as the panel and the configuration
// allow, with the cache clearing and the account deletion flows.
class MoreOptionsState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(tamsel::RowListModel *rows READ rows CONSTANT)

public:
    static inline const QString kGiftCardRoute = QStringLiteral("/gift-card");
    static inline const QString kDepositRoute = QStringLiteral("/deposit");
    static inline const QString kDeleteSecondDialog = QStringLiteral("moreOptions.deleteSecond");

    struct Row {
        QString name;
        QString title;
        QString subtitle;
        QString icon;
        bool destructive = false;
    };

    explicit MoreOptionsState(QObject *parent = nullptr);
    ~MoreOptionsState() override;

    void classBegin() override {}
    void componentComplete() override;
    void start(OptionsScreenContext &context);

    // The rows in their order, as the switches of the configuration and the theme decide.
    static QList<Row> rowsFor(const S &s, const AppConfigService &config, bool allowCustomization);
    // Up to two counts joined by "、".
    static QString communitySubtitle(const S &s, qsizetype communities, qsizetype websites);

    RowListModel *rows() const { return m_rows; }
    // The text the second delete dialog asks to be typed.
    QString phrase() const;

    Q_INVOKABLE void tapRow(const QString &name);

    // Each never throws.
    QCoro::Task<> openAndReload(QString route);
    QCoro::Task<> clearCache();
    QCoro::Task<> deleteAccount();

    // What the tool prints under "moreOptions" (but the open dialog's state).
    Json toJson() const;

private:
    void rebuild();

    OptionsScreenContext::Services *m_services = nullptr;
    RowListModel *m_rows;
    QMetaObject::Connection m_themeWatch;
    QMetaObject::Connection m_userWatch;
    Lifetime m_life;
};

}  // namespace tamsel
