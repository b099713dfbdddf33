#pragma once

#include "screens/support/SupportScreenContext.h"
#include "util/Json.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>

#include <optional>

namespace tamsel {

// One card of the contact links page: community links or websites.
class ContactLinksModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    struct Link {
        QString name;
        // The url without its http(s) scheme.
        QString address;
        // As configured; what a tap opens.
        QString url;
        // Community links only; empty for websites.
        QString brand;
        // "qrc:/assets/images/icon/svg/brand/<n>.svg", or empty for the generic icon.
        QString icon;
        QString color;
        bool operator==(const Link &) const = default;
    };
    enum Roles { NameRole = Qt::UserRole + 1, AddressRole, UrlRole, BrandRole, IconRole, ColorRole };

    using QAbstractListModel::QAbstractListModel;

    // "twitter" is "x"; any other platform text lower-cased.
    static QString brandKey(const QString &platform);
    // The brand's icon asset name; none for the generic icon.
    static std::optional<QString> brandIconName(const QString &key, bool dark);
    static QString brandColor(const QString &key);
    // The url with a leading "http://" or "https://" removed.
    static QString shownAddress(const QString &url);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setLinks(QList<Link> links);
    const QList<Link> &links() const { return m_links; }

private:
    QList<Link> m_links;
};

// The contact links page: the configured community links and menu websites,
// read again whenever the page is built, the configuration is replaced or the
// theme changes; a tap opens the configured url outside the application.
class ContactLinksState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(tamsel::ContactLinksModel *community READ community CONSTANT)
    Q_PROPERTY(tamsel::ContactLinksModel *websites READ websites CONSTANT)
    Q_PROPERTY(int communityCount READ communityCount NOTIFY changed)
    Q_PROPERTY(int websiteCount READ websiteCount NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    // The theme the brand icons are chosen for.
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
public:
    explicit ContactLinksState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;
    void start(SupportScreenContext &context);

    ContactLinksModel *community() { return &m_community; }
    ContactLinksModel *websites() { return &m_websites; }
    int communityCount() const { return m_community.rowCount(); }
    int websiteCount() const { return m_websites.rowCount(); }
    bool empty() const { return communityCount() == 0 && websiteCount() == 0; }
    bool dark() const { return m_dark; }
    void setDark(bool dark);

    // Re-reads both lists from the configuration.
    Q_INVOKABLE void reload();
    // Hands the url to openExternalUrl; true when it was opened.
    Q_INVOKABLE bool open(const QString &url);

    // {"community": [...], "websites": [...], "empty"}
    Json toJson() const;

signals:
    void changed();

private:
    SupportScreenContext::Services *m_services = nullptr;
    ContactLinksModel m_community;
    ContactLinksModel m_websites;
    bool m_dark = false;
};

}  // namespace tamsel
