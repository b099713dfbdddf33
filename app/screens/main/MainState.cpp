/*
 * Runs the main screen's logic behind its QML view. start() takes the services, fixes the tab list
 * from the shop switch and connects to customer-service messages and user changes; until then the
 * methods that need services return early. Tab changes record the old and new index and ask the
 * view to animate the progress between them, from which the indicator's position is computed.
 * Calls into the shop first switch the tab and then wait a frame, so that the shop's state can be
 * attached before it is used.
 */
#include "screens/main/MainState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/v2board/Plan.h"
#include "screens/UserProvider.h"
#include "screens/shop/ShopState.h"
#include "shell/Navigator.h"
#include "shell/ShellContext.h"
#include "storage/TokenService.h"
#include "util/Async.h"
#include "util/Log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <algorithm>
#include <exception>

namespace tamsel {
namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[MainScreen] ") + text);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// An attachment's "file_type", from a map or as a field; none when absent.
std::optional<QString> fileTypeOf(const QVariant &attachment)
{
    QVariant type;
    // The type id limits this branch to an actual QVariantMap; canConvert alone also accepts other
    // types that can be turned into one, such as QVariantHash.
    if (attachment.canConvert<QVariantMap>() && attachment.typeId() == QMetaType::QVariantMap) {
        type = attachment.toMap().value(QStringLiteral("file_type"));
    } else if (QObject *object = attachment.value<QObject *>()) {
        type = object->property("file_type");
    } else {
        // formatMessage catches this for each attachment, so one unreadable entry does not lose
        // the others.
        throw std::runtime_error("attachment without fields");
    }
    if (!type.isValid() || type.isNull())
        return std::nullopt;
    return type.toString();
}

}  // namespace

MainState::MainState(QObject *parent) : QObject(parent) {}

MainState::~MainState()
{
    m_life.end();
    QObject::disconnect(m_userWatch);
    QObject::disconnect(m_messageWatch);
}

void MainState::componentComplete()
{
    MainScreenContext *context = MainScreenContext::of(qmlEngine(this));
    if (!context) {
        log(QStringLiteral("没有主页服务，页面不可用"));
        return;
    }
    if (ShellContext *shell = ShellContext::of(qmlEngine(this)))
        m_frames = &shell->frames;
    start(*context);
}

void MainState::start(MainScreenContext &context)
{
    // A second run would connect both signals again and handle each message twice.
    if (m_services)
        return;
    m_services = &context.services;
    if (m_services->config.isShopEnabled()) {
        m_tabs = {QStringLiteral("home"), QStringLiteral("shop"), QStringLiteral("profile")};
        m_shopTabIndex = 1;
    } else {
        m_tabs = {QStringLiteral("home"), QStringLiteral("profile")};
        m_shopTabIndex.reset();
    }
    emit tabsChanged();
    // The number of tabs feeds barWidth and slotWidth, so the geometry changes along with the
    // list.
    emit geometryChanged();
    // Created before newMessage is connected, because showBanner uses the timer without a null
    // check.
    m_bannerTimer = m_services->clock.createTimer();
    m_messageWatch =
        QObject::connect(&m_services->customerService, &CustomerService::newMessage, this, &MainState::onNewMessage);
    m_userWatch = QObject::connect(&m_services->user, &UserProvider::changed, this, &MainState::onUserStateChanged);
}

qreal MainState::barWidthFor(int items, qreal windowWidth)
{
    if (items <= 0)
        return 0;
    // A 400 wide window gives three items a bar of min(400, 320) = 320, and two items min(240,
    // 200) = 200.
    return items > 2 ? std::min<qreal>(400, 0.8 * windowWidth) : std::min<qreal>(240, 0.5 * windowWidth);
}

qreal MainState::slotWidthFor(qreal barWidth, int items)
{
    // A 320 wide bar with three items gives (320 - 32) / 3 = 96 for each. The lower bound keeps
    // the width at 0 while the window has none, instead of -32 / 3.
    return items > 0 ? std::max<qreal>(0, barWidth - 32) / items : 0;
}

void MainState::setWindowWidth(qreal width)
{
    // qFuzzyCompare compares relative to the values and does not work against 0, so both sides are
    // shifted by 1.
    if (qFuzzyCompare(width + 1, m_windowWidth + 1))
        return;
    m_windowWidth = width;
    emit geometryChanged();
}

void MainState::setIndicatorProgress(qreal progress)
{
    progress = std::clamp<qreal>(progress, 0, 1);
    if (qFuzzyCompare(progress + 1, m_progress + 1))
        return;
    m_progress = progress;
    emit geometryChanged();
}

qreal MainState::indicatorX() const
{
    const qreal w = slotWidth();
    // Linear interpolation between the two slots: with slots of 96, going from tab 0 to tab 2 at
    // progress 0.5 gives 0 + (192 - 0) * 0.5 = 96.
    return m_previousIndex * w + (m_currentIndex * w - m_previousIndex * w) * m_progress;
}

void MainState::switchTab(int index)
{
    if (index < 0 || index >= m_tabs.size() || index == m_currentIndex)
        return;
    // The old index and a progress of 0 must be in place before the signals go out: indicatorX
    // then still gives the old tab's position and the slide starts from there. Emitting earlier
    // would make the indicator jump.
    m_previousIndex = m_currentIndex;
    m_currentIndex = index;
    m_progress = 0;
    emit currentIndexChanged();
    emit geometryChanged();
    emit indicatorSlideRequested();
}

void MainState::tapTab(int index)
{
    switchTab(index);
}

bool MainState::jumpIntoShop()
{
    if (!m_shopTabIndex) {
        log(QStringLiteral("商店功能已关闭，无法跳转"));
        return false;
    }
    // When the shop is already visible, switchTab does nothing, but the jump still counts as done
    // and the caller's shop action follows.
    switchTab(*m_shopTabIndex);
    return true;
}

void MainState::attachShop(ShopState *shop)
{
    m_shop = shop;
}

void MainState::afterShopFrame(std::function<void(ShopState &)> call)
{
    // The call may run after this object is gone, hence the QPointer. m_shop is tested when the
    // call runs, not when it is queued, because the shop may attach its state only once its tab is
    // shown; with no shop attached by then, the call is dropped.
    auto run = [self = QPointer<MainState>(this), call = std::move(call)] {
        if (self && self->m_shop)
            call(*self->m_shop);
    };
    if (m_frames)
        m_frames->afterNextFrame(std::move(run));
    else
        run();
}

void MainState::openResetTraffic()
{
    if (jumpIntoShop())
        afterShopFrame([](ShopState &shop) { shop.showResetTrafficDetail(); });
}

void MainState::openShopForPlanId(int planId)
{
    if (jumpIntoShop())
        afterShopFrame([planId](ShopState &shop) { shop.openPlanById(planId); });
}

void MainState::openShopForPlan(const QVariantMap &plan)
{
    if (!jumpIntoShop())
        return;
    // The map goes through JSON text so that Plan::fromJson does the parsing. The record is built
    // now and captured by value, since the caller's map may not outlive the wait for the frame.
    const Plan record = Plan::fromJson(parseJson(QJsonDocument(QJsonObject::fromVariantMap(plan)).toJson()));
    afterShopFrame([record](ShopState &shop) { shop.openPurchaseSheet(record); });
}

void MainState::requestBack()
{
    if (!m_services)
        return;
    const qint64 now = m_services->clock.nowMs();
    // After a first press at 10000 ms, one at 11999 closes the application. One at 12000 is
    // exactly 2000 later and no longer inside the window, so it shows the hint again and starts a
    // new window.
    if (m_lastBackMs && now - *m_lastBackMs < kBackWindow.count()) {
        if (m_services->closeApp)
            m_services->closeApp();
        return;
    }
    m_lastBackMs = now;
    emit message(m_services->texts().pressBackAgainToExit(), kBackToastMs);
}

QString MainState::formatMessage(const CustomerServiceMessage &message, const S &texts)
{
    const QString content = message.content.value_or(QString());
    if (message.attachments.isEmpty())
        return content;
    log(QStringLiteral("格式化消息附件, 数量: ") + QString::number(message.attachments.size()));
    // Content "Hi" with two images and one other file becomes "Hi", imageCountTag(2) and
    // fileTag(), joined by spaces. A count of one uses the tag without a number, and a count of
    // zero adds nothing.
    int images = 0;
    int files = 0;
    for (const QVariant &attachment : message.attachments) {
        try {
            std::optional<QString> type;
            try {
                type = fileTypeOf(attachment);
            } catch (const std::exception &e) {
                log(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
                continue;
            }
            log(QStringLiteral("附件类型: ") + type.value_or(QStringLiteral("null")));
            if (!type)
                continue;
            if (*type == QLatin1String("image"))
                ++images;
            else
                ++files;
        } catch (const std::exception &e) {
            log(QStringLiteral("解析附件异常: ") + QString::fromUtf8(e.what()));
        }
    }
    QStringList labels;
    if (images > 0)
        labels << (images == 1 ? texts.imageTag() : texts.imageCountTag(images));
    if (files > 0)
        labels << (files == 1 ? texts.fileTag() : texts.fileCountTag(files));
    const QString joined = labels.join(u' ');
    log(QStringLiteral("附件标签: ") + joined);
    if (joined.isEmpty())
        return content;
    return content.isEmpty() ? joined : content + u' ' + joined;
}

void MainState::onNewMessage(const CustomerServiceMessage &message)
{
    if (!m_services)
        return;
    // With the chat page open, a banner would only repeat what is already on screen.
    if (m_services->customerService.chatPageOpen()) {
        log(QStringLiteral("对话页面已打开，跳过通知"));
        return;
    }
    const S &texts = m_services->texts();
    const QString sender =
        message.senderName && !message.senderName->isEmpty() ? *message.senderName : texts.customerService();
    QString text = formatMessage(message, texts);
    // An empty result means there was no content and no attachment that could be counted, so a
    // general tag stands in.
    if (text.isEmpty() && message.content.value_or(QString()).isEmpty()) {
        text = texts.attachmentTag();
        log(QStringLiteral("SDK附件解析失败，使用默认 [附件] 标签"));
    }
    if (text.isEmpty()) {
        log(QStringLiteral("消息内容为空，跳过通知"));
        return;
    }
    log(QStringLiteral("📬 收到客服消息: ") + sender + QStringLiteral(": ") + text);
    showBanner(sender, text);
}

void MainState::showBanner(const QString &sender, const QString &text)
{
    m_bannerSender = sender;
    m_bannerText = text;
    m_hasBanner = true;
    ++m_bannerSerial;
    emit bannerChanged();
    m_bannerTimer->start(kBannerTimeout, false, [this] { dismissBanner(); });
}

void MainState::dismissBanner()
{
    // Stopping the timer keeps an early dismissal from being followed by the timeout. The null
    // check is needed because QML can call this before start() has created the timer.
    if (m_bannerTimer)
        m_bannerTimer->stop();
    if (!m_hasBanner)
        return;
    m_hasBanner = false;
    emit bannerChanged();
}

void MainState::openBanner()
{
    if (!m_hasBanner || !m_services)
        return;
    // Clearing the banner first means a second tap finds m_hasBanner false and does not open the
    // customer service again.
    dismissBanner();
    runDetached(m_services->customerService.open(), QStringLiteral("[MainScreen] 打开客服失败: "));
}

void MainState::onUserStateChanged()
{
    if (!m_services)
        return;
    const UserProvider &user = m_services->user;
    const std::optional<QString> &auth = m_services->tokens.authData();
    const bool hasCredentials =
        (auth && !auth->isEmpty())
        || (m_services->tokens.sspanelCookie() && !m_services->tokens.sspanelCookie()->isEmpty());
    log(QStringLiteral("_onUserStateChanged: isLoggedIn=") + yesNo(user.isSignedIn() || hasCredentials)
        + QStringLiteral(", _hasUserEverLoaded=") + yesNo(m_hasUserEverLoaded) + QStringLiteral(", mounted=true"));
    // Signed out means both no signed-in user and no authData. Before the first user has loaded
    // this is a normal starting state, so the redirect waits for m_hasUserEverLoaded. Once a user
    // has loaded, losing both leads to "/login"; later changes in that state then return early,
    // because the flag is cleared before navigating.
    if (!user.isSignedIn() && !(auth && !auth->isEmpty())) {
        if (!m_hasUserEverLoaded)
            return;
        log(QStringLiteral("⚠️ 检测到用户已登出（可能是认证失效），跳转到登录页"));
        log(QStringLiteral("调用堆栈: MainState::onUserStateChanged"));
        // Once only: the screen goes with the stack.
        m_hasUserEverLoaded = false;
        m_services->navigator.replaceAll(QStringLiteral("/login"));
        return;
    }
    // Only a user really loaded counts: credentials alone may still be refused by the first load.
    if (user.isSignedIn() && !m_hasUserEverLoaded) {
        m_hasUserEverLoaded = true;
        log(QStringLiteral("用户已登录，标记 _hasUserEverLoaded=true"));
    }
}

Json MainState::toJson() const
{
    Json j = Json::object();
    j["tab"] = currentTab().toStdString();
    Json tabs = Json::array();
    for (const QString &t : m_tabs)
        tabs.push_back(t.toStdString());
    j["tabs"] = tabs;
    Json bar = Json::object();
    bar["width"] = barWidth();
    bar["slotWidth"] = slotWidth();
    bar["indicatorX"] = indicatorX();
    j["navBar"] = bar;
    // m_hasBanner decides, not the texts, since sender and text keep their last values after a
    // dismissal.
    if (m_hasBanner) {
        Json banner = Json::object();
        banner["sender"] = m_bannerSender.toStdString();
        banner["text"] = m_bannerText.toStdString();
        j["banner"] = banner;
    } else {
        j["banner"] = nullptr;
    }
    return j;
}

}  // namespace tamsel
