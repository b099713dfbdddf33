#pragma once

#include "screens/support/SupportScreenContext.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>

#include <QCoro/QCoroTask>

namespace tamsel {

// What both customer-service web pages share: the start sequence, the
// loading state from the view's events, and closing with a toast when the
// view cannot start. A page the engine cannot reach shows its error page and
// stays open.
class WebPageState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the base of the web pages' states")
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    // The address the view loads; empty until it is known. Its own signal: the
    // view loads again whenever its bound address is written, so any other
    // change must not touch it.
    Q_PROPERTY(QString url READ url NOTIFY urlChanged)
    Q_PROPERTY(bool initialized READ initialized NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    // "loading", "succeeded" or "failed".
    Q_PROPERTY(QString loadStatus READ loadStatus NOTIFY changed)
    Q_PROPERTY(QString pageTitle READ pageTitle WRITE setPageTitle NOTIFY changed)

public:
    // WebEngineView's LoadStatus values.
    enum LoadStatus { LoadStarted = 0, LoadStopped = 1, LoadSucceeded = 2, LoadFailed = 3 };

    explicit WebPageState(QObject *parent = nullptr);
    ~WebPageState() override;

    void classBegin() override {}
    void componentComplete() override;
    // The page's set-up; a second call does nothing.
    void start(SupportScreenContext &context);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString url() const { return m_url; }
    bool initialized() const { return m_initialized; }
    bool isLoading() const { return m_isLoading; }
    QString loadStatus() const { return m_loadStatus; }
    QString pageTitle() const { return m_pageTitle; }
    void setPageTitle(const QString &title);

    // The view has started.
    Q_INVOKABLE void viewStarted();
    // The view's loadingChanged status.
    Q_INVOKABLE void loadingChanged(int status);
    // The view could not start: a toast, then the page closes.
    Q_INVOKABLE void viewFailed(const QString &error);

    // "webview" or "custom".
    virtual QString kind() const = 0;
    // {"kind", "title", "url", "initialized", "isLoading", "loadStatus", "pageTitle"}
    Json toJson() const;

signals:
    void changed();
    void urlChanged();

protected:
    // What the page does before the view loads; sets the address or fails.
    virtual QCoro::Task<> prepare() = 0;
    virtual QString logPrefix() const = 0;
    void setUrl(const QString &url);
    void fail(const QString &error);

    SupportScreenContext::Services *m_services = nullptr;
    Lifetime m_life;

private:
    QCoro::Task<> run();

    SupportScreenContext *m_context = nullptr;
    QString m_title;
    QString m_url;
    bool m_initialized = false;
    bool m_isLoading = true;
    bool m_failed = false;
    QString m_loadStatus = QStringLiteral("loading");
    QString m_pageTitle;
};

}  // namespace tamsel
