/*
 * Carries a web page from creation to display or failure. componentComplete finds the context,
 * start records this page as the current one and run awaits prepare, which a page kind overrides
 * to set its URL. The view then reports back through viewStarted, loadingChanged and viewFailed.
 * Errors from prepare and from the view meet in fail, which acts once.
 */
#include "screens/support/web/WebPageState.h"

#include "l10n/S.h"
#include "shell/Navigator.h"
#include "shell/UiHost.h"
#include "util/Async.h"
#include "util/Log.h"

#include <exception>

namespace tamsel {

WebPageState::WebPageState(QObject *parent) : QObject(parent) {}

WebPageState::~WebPageState()
{
    m_life.end();
}

void WebPageState::componentComplete()
{
    SupportScreenContext *context = SupportScreenContext::of(qmlEngine(this));
    if (!context) {
        appLog(logPrefix() + QStringLiteral("没有客服页面上下文"));
        return;
    }
    start(*context);
}

void WebPageState::start(SupportScreenContext &context)
{
    // A second start is ignored, so prepare runs once per page.
    if (m_services)
        return;
    m_services = &context.services;
    m_context = &context;
    // Set before run(), because fail() compares it to decide whether to pop, and prepare may fail
    // without ever waiting.
    context.currentPage = this;
    runDetached(run(), logPrefix() + QStringLiteral("初始化失败: "));
}

QCoro::Task<> WebPageState::run()
{
    const Lifetime::Watch alive = m_life.watch();
    try {
        co_await prepare();
    } catch (const std::exception &e) {
        // prepare can also throw after the page has closed; fail() would then use a destroyed
        // object.
        if (alive.alive())
            fail(QString::fromUtf8(e.what()));
    }
}

void WebPageState::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit changed();
}

void WebPageState::setPageTitle(const QString &title)
{
    if (m_pageTitle == title)
        return;
    m_pageTitle = title;
    emit changed();
}

void WebPageState::setUrl(const QString &url)
{
    if (m_url == url)
        return;
    m_url = url;
    // urlChanged tells of the address alone, while changed is shared by the other properties too.
    emit urlChanged();
    emit changed();
}

void WebPageState::viewStarted()
{
    // A view that starts after a failure does not count as initialized, and repeated starts are
    // logged once.
    if (m_initialized || m_failed)
        return;
    m_initialized = true;
    appLog(logPrefix()
           + (kind() == QLatin1String("custom") ? QStringLiteral("WebView 初始化成功")
                                                : QStringLiteral("初始化成功: ") + m_title));
    emit changed();
}

void WebPageState::loadingChanged(int status)
{
    // Any status but LoadStarted ends the loading flag; one that is none of the three leaves
    // m_loadStatus as it was.
    const bool loading = status == LoadStarted;
    m_isLoading = loading;
    if (loading)
        m_loadStatus = QStringLiteral("loading");
    else if (status == LoadSucceeded)
        m_loadStatus = QStringLiteral("succeeded");
    else if (status == LoadFailed)
        m_loadStatus = QStringLiteral("failed");
    emit changed();
}

void WebPageState::viewFailed(const QString &error)
{
    fail(error);
}

void WebPageState::fail(const QString &error)
{
    // prepare and the view may both report an error; the first shows the text and pops, later ones
    // do nothing, so no second page is closed.
    if (m_failed)
        return;
    m_failed = true;
    appLog(logPrefix() + QStringLiteral("初始化失败: ") + error);
    // Before start there is no UI or navigator to use, so the failure is only logged.
    if (!m_services)
        return;
    m_services->ui.showText(m_services->texts().pageFailedToLoad());
    // Closes this page only while it is the one on top.
    if (m_context && m_context->currentPage == this)
        m_services->navigator.pop();
}

Json WebPageState::toJson() const
{
    Json j = Json::object();
    j["kind"] = kind().toStdString();
    j["title"] = m_title.toStdString();
    j["url"] = m_url.toStdString();
    j["initialized"] = m_initialized;
    j["isLoading"] = m_isLoading;
    j["loadStatus"] = m_loadStatus.toStdString();
    j["pageTitle"] = m_pageTitle.toStdString();
    return j;
}

}  // namespace tamsel
