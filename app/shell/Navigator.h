#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace tamsel {

// The application's one navigator. Code without a view of its own reaches the
// current view through it; the root view's StackView carries out what it asks:
//
//     StackView { initialItem: Navigator.routeUrl("/"); Component.onCompleted: Navigator.attached = true }
//
// All navigation goes through here, so its own stack mirrors the StackView's
// and a push can hand its page's result back to the caller.
class Navigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool attached READ hasContext WRITE setAttached NOTIFY attachedChanged)
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
public:
    static inline const QString kStartRoute = QStringLiteral("/");

    // No default constructor: Qt 6.4 would call it instead of create().
    explicit Navigator(QObject *parent);
    ~Navigator() override;

    static Navigator *create(QQmlEngine *engine, QJSEngine *);
    // Hands `navigator` to the engine's QML; call before loading any QML.
    static void provide(QQmlEngine &engine, Navigator &navigator);

    static QStringList routeNames();
    // The page's QML file, as a URL text (StackView takes no url value as its initial item).
    Q_INVOKABLE QString routeUrl(const QString &route) const;
    // The same as a URL; empty for an unknown route.
    static QUrl pageUrl(const QString &route);
    Q_INVOKABLE QVariantMap routeProperties(const QString &route) const;
    // The page of that URL comes in from the bottom edge and leaves the same way.
    Q_INVOKABLE bool slidesUp(const QString &url) const;

    // True while a StackView carries the routes.
    bool hasContext() const { return m_attached; }
    void setAttached(bool attached);
    int depth() const { return int(m_entries.size()); }
    QString currentRoute() const;

    // Pushes a named route with its page's properties (over the route's own);
    // completes with the result its page pops with, or an invalid value when
    // the page went another way. Unknown routes are logged and complete at once.
    QCoro::Task<QVariant> push(QString route, QVariantMap properties = {});
    // The same for QML: returns the page's ticket for pageFinished, or -1 when
    // the route is unknown or no StackView carries the pages.
    Q_INVOKABLE int pushRoute(const QString &route, const QVariantMap &properties = {});
    // Pushes a page of the QML module that no named route has (the language
    // page, the colour picker). Returns its ticket for pageFinished, or -1 when
    // the module has no such file or no StackView carries the pages.
    Q_INVOKABLE int pushPage(const QString &fileName, const QVariantMap &properties = {});
    Q_INVOKABLE void pop(const QVariant &result = QVariant());
    // Pops every page above the first, each without a result.
    Q_INVOKABLE void popToFirst();
    // Replaces the top route by this one; the pages below stay. The start
    // route goes too when it is the top, with the screen it shows in place.
    Q_INVOKABLE void replace(const QString &route);
    // Replaces every route by this one.
    Q_INVOKABLE void replaceAll(const QString &route);

signals:
    void attachedChanged();
    void depthChanged();
    // For the StackView.
    void pushRequested(const QString &url, const QVariantMap &properties);
    void popRequested();
    void popToFirstRequested();
    void replaceRequested(const QString &url, const QVariantMap &properties);
    void replaceAllRequested(const QString &url, const QVariantMap &properties);
    // A page that pushPage or pushRoute put up has gone, with what it popped
    // with (invalid when it was left another way): how a QML caller gets its
    // page's result.
    void pageFinished(int ticket, const QVariant &result);
    // Any page left the stack: popped with its result, or replaced (invalid).
    void pageClosed(const QString &route, const QVariant &result);

private:
    struct Entry;
    bool knows(const QString &route) const;
    // A new top entry with a ticket, or none when the route is unknown or nothing carries the pages.
    std::shared_ptr<Entry> pushEntry(const QString &route, const QVariantMap &properties);
    void finishAll();

    std::vector<std::shared_ptr<Entry>> m_entries;
    bool m_attached = false;
    int m_nextTicket = 1;
};

}  // namespace tamsel
