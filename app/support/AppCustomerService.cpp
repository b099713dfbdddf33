#include "support/AppCustomerService.h"

#include "config/AppConfigService.h"
#include "crypto/CryptoPrimitives.h"
#include "shell/Navigator.h"
#include "storage/SecureStorage.h"
#include "support/CustomerServiceData.h"
#include "support/chatwoot/ChatwootClient.h"
#include "util/Async.h"
#include "util/Clock.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <exception>

namespace tamsel {
namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[CustomerService] ") + text);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QVariant variantOf(const Json &json)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(dumpCompact(Json::array({json}))))
        .array()
        .at(0)
        .toVariant();
}

// Whole Unix seconds of a created_at text: a date-time, else a decimal number, else 0.
qint64 secondsOf(const QString &createdAt)
{
    const QDateTime parsed = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    if (parsed.isValid())
        return parsed.toSecsSinceEpoch();
    bool ok = false;
    const qint64 number = createdAt.trimmed().toLongLong(&ok);
    return ok ? number : 0;
}

}  // namespace

std::optional<QString> identifierHash(const QString &email, const std::optional<QString> &key)
{
    if (!key || key->isEmpty())
        return std::nullopt;
    return QString::fromLatin1(crypto::hmacSha256(key->toUtf8(), email.toUtf8()).toHex());
}

CustomerServiceMessage customerServiceMessage(const ChatwootMessage &message)
{
    CustomerServiceMessage out;
    out.content = message.content;
    out.senderName = message.senderName;
    if (message.attachments.is_array())
        out.attachments = variantOf(message.attachments).toList();
    return out;
}

AppCustomerService::AppCustomerService(AppCustomerServiceDeps deps, QObject *parent)
    : CustomerService(parent), m_deps(std::move(deps)),
      m_crisp(m_deps.config, m_deps.crispEmbedUrl, [this](QString title, QString url) -> QCoro::Task<> {
          QVariantMap properties{{QStringLiteral("title"), title}, {QStringLiteral("url"), url}};
          return pushPage(QStringLiteral("webview"), kWebViewRoute, std::move(properties));
      })
{}

AppCustomerService::~AppCustomerService()
{
    m_life.end();
}

bool AppCustomerService::isConfigured() const
{
    return m_deps.config.isCustomerServiceConfigured();
}

QString AppCustomerService::type() const
{
    return customerServiceTypeName(m_deps.config.customerServiceType());
}

void AppCustomerService::setUser(std::optional<User> user)
{
    m_crisp.setUser(user);
    m_user = std::move(user);
}

QCoro::Task<> AppCustomerService::open()
{
    if (!isConfigured()) {
        log(QStringLiteral("没有配置客服系统"));
        co_return;
    }
    runDetached(markAsRead(), QStringLiteral("[CustomerService] 标记已读失败: "));
    switch (m_deps.config.customerServiceType()) {
    case CustomerServiceType::custom:
        co_await openCustomPage();
        break;
    case CustomerServiceType::chatwoot:
        co_await openChatwoot();
        break;
    case CustomerServiceType::crisp:
        log(QStringLiteral("使用 Crisp 客服"));
        co_await m_crisp.open();
        break;
    case CustomerServiceType::none:
        break;
    }
}

QCoro::Task<QString> AppCustomerService::buildBridgeData()
{
    const Lifetime::Watch alive = m_life.watch();
    const QString script = m_deps.config.customServiceUrl().value_or(QString());
    const bool dark = m_deps.isDark && m_deps.isDark();
    std::optional<Json> info;
    if (const std::optional<User> user = m_user) {
        std::optional<QString> planName;
        if (user->planId && *user->planId >= 1 && m_deps.fetchPlans) {
            try {
                const ApiResult<QList<Plan>> plans = co_await m_deps.fetchPlans();
                if (plans.success && plans.data) {
                    for (const Plan &plan : *plans.data) {
                        if (plan.id == *user->planId) {
                            planName = plan.name;
                            break;
                        }
                    }
                }
            } catch (...) {
                log(QStringLiteral("获取套餐列表失败: ") + errorText(std::current_exception()));
            }
            if (!alive.alive())
                co_return QString();
        }
        info = CustomerServiceData::userInfo(*user, planName, m_deps.clock.now().toSecsSinceEpoch());
        // The uuid is a proxy credential: the log shows neither it nor the whole e-mail.
        log(QStringLiteral("用户信息: ") + QString::fromStdString(CustomerServiceData::userInfoForLog(*info).dump()));
    }
    co_return CustomerServiceData::bridgeData(script, dark, info);
}

QCoro::Task<> AppCustomerService::openCustomPage()
{
    log(QStringLiteral("使用自定义客服"));
    const std::optional<QString> script = m_deps.config.customServiceUrl();
    if (!script || script->trimmed().isEmpty()) {
        log(QStringLiteral("自定义客服脚本为空"));
        co_return;
    }
    log(QStringLiteral("自定义客服脚本长度: ") + QString::number(script->size()));
    const Lifetime::Watch alive = m_life.watch();
    const QString bridge = co_await buildBridgeData();
    if (!alive.alive())
        co_return;
    // Named: g++ 12 mishandles a braced temporary inside co_await.
    QVariantMap properties{{QStringLiteral("bridgeData"), bridge}};
    auto pushed = pushPage(QStringLiteral("custom"), kCustomPageRoute, std::move(properties));
    co_await std::move(pushed);
}

QCoro::Task<> AppCustomerService::openChatwoot()
{
    log(QStringLiteral("使用 Chatwoot 客服"));
    const ChatwootConfig chatwoot = m_deps.config.customerServiceConfig().chatwoot;
    if (!chatwoot.baseUrl) {
        log(QStringLiteral("Chatwoot 配置不完整"));
        co_return;
    }
    if (chatwoot.hasInboxIdentifier()) {
        auto pushed = pushPage(QStringLiteral("chat"), kChatRoute, QVariantMap());
        co_await std::move(pushed);
        co_return;
    }
    if (chatwoot.hasWebsiteToken()) {
        const QString url = *chatwoot.baseUrl + QStringLiteral("/widget?website_token=") + *chatwoot.websiteToken;
        QVariantMap properties{{QStringLiteral("title"), QStringLiteral("在线客服")}, {QStringLiteral("url"), url}};
        auto pushed = pushPage(QStringLiteral("webview"), kWebViewRoute, std::move(properties));
        co_await std::move(pushed);
        co_return;
    }
    log(QStringLiteral("Chatwoot 配置不完整"));
}

QCoro::Task<> AppCustomerService::pushPage(QString kind, QString route, QVariantMap properties)
{
    m_pushedKinds.append(kind);
    co_await m_deps.navigator.push(std::move(route), std::move(properties));
}

QCoro::Task<> AppCustomerService::markAsRead()
{
    setUnread(0);
    const qint64 now = m_deps.clock.now().toSecsSinceEpoch();
    const QString value = QString::number(now);
    const Lifetime::Watch alive = m_life.watch();
    co_await m_deps.storage.write(kLastReadKey, value);
    if (!alive.alive())
        co_return;
    m_lastRead = value;
    log(QStringLiteral("✅ 已标记消息为已读，时间戳: ") + value);
}

QCoro::Task<> AppCustomerService::initializeGlobalClient(User user)
{
    const AppConfigService &config = m_deps.config;
    if (!config.isChatwootInboxMode())
        co_return;
    const CustomerServiceConfig settings = config.customerServiceConfig();
    log(QStringLiteral("🔍 initializeGlobalClient 检查:"));
    log(QStringLiteral("  - useCrisp: ") + boolText(config.isCrispEnabled()));
    log(QStringLiteral("  - useChatwoot: ") + boolText(config.isChatwootEnabled()));
    log(QStringLiteral("  - crisp.websiteId: ") + settings.crisp.websiteId.value_or(QStringLiteral("null")));
    log(QStringLiteral("  - chatwoot.inboxIdentifier: ")
        + settings.chatwoot.inboxIdentifier.value_or(QStringLiteral("null")));
    log(QStringLiteral("  - supportsGlobalNotification: ") + boolText(config.isChatwootInboxMode()));
    log(QStringLiteral("  - currentType: ") + enumText(config.customerServiceType()));
    if (m_initializing) {
        log(QStringLiteral("⏳ 正在初始化中，跳过"));
        co_return;
    }
    if (m_globalClient) {
        log(QStringLiteral("✅ 全局客户端已存在，跳过"));
        co_return;
    }
    if (!m_deps.folders) {
        log(QStringLiteral("❌ 初始化全局客户端失败: 没有存储目录"));
        co_return;
    }
    m_initializing = true;
    m_user = user;
    const Lifetime::Watch alive = m_life.watch();
    const int generation = m_generation;
    try {
        const std::optional<QString> stored = co_await m_deps.storage.read(kLastReadKey);
        if (!alive.alive())
            co_return;
        bool ok = false;
        const qint64 lastRead = stored ? stored->trimmed().toLongLong(&ok) : 0;
        m_lastReadSeconds = ok ? lastRead : 0;
        log(QStringLiteral("📖 上次已读时间戳: ") + QString::number(m_lastReadSeconds));

        ChatwootContact contact;
        contact.identifier = user.email;
        contact.identifierHash = identifierHash(user.email, settings.chatwoot.identityValidationKey);
        contact.name = CustomerServiceData::nickname(user);
        contact.email = user.email;

        ChatwootCallbacks callbacks;
        callbacks.onWelcome = [] { log(QStringLiteral("🎉 全局客户端已连接")); };
        callbacks.onMessageReceived = [this](const ChatwootMessage &message) { onGlobalReceived(message); };
        callbacks.onMessagesRetrieved = [this, generation](const QList<ChatwootMessage> &messages) {
            onGlobalRetrieved(messages, generation);
        };
        callbacks.onError = [](const ChatwootError &error) {
            log(QStringLiteral("❌ 全局客户端错误: ") + error.description);
        };
        ChatwootClientParams params{settings.chatwoot.baseUrl.value_or(QString()),
                                    settings.chatwoot.inboxIdentifier.value_or(QString()), true, contact};
        auto created = ChatwootClient::create({m_deps.clock, *m_deps.folders, m_deps.userAgent}, std::move(params),
                                              std::move(callbacks));
        std::unique_ptr<ChatwootClient> client = co_await std::move(created);
        if (!alive.alive())
            co_return;
        if (generation != m_generation) {
            // Signed out while it was being made: it must not count or show the former user's messages.
            client->dispose();
            log(QStringLiteral("全局客户端创建期间已断开，丢弃"));
        } else {
            m_globalClient = std::move(client);
            runDetached(m_globalClient->loadMessages(), QStringLiteral("[CustomerService] ❌ 获取历史消息失败: "));
            log(QStringLiteral("✅ 全局客户端初始化成功"));
        }
    } catch (const std::exception &error) {
        if (!alive.alive())
            co_return;
        log(QStringLiteral("❌ 初始化全局客户端失败: ") + QString::fromUtf8(error.what()));
    }
    // After a disconnect the flag belongs to the next account's creation.
    if (generation == m_generation)
        m_initializing = false;
}

void AppCustomerService::onGlobalReceived(const ChatwootMessage &message)
{
    log(QStringLiteral("📬 收到新消息: ") + message.content.value_or(QStringLiteral("null")));
    if (!m_chatPageOpen)
        setUnread(m_unread + 1);
    emitMessage(message.id, customerServiceMessage(message));
}

void AppCustomerService::onGlobalRetrieved(const QList<ChatwootMessage> &messages, int generation)
{
    log(QStringLiteral("📚 获取到 %1 条历史消息").arg(messages.size()));
    int count = 0;
    const ChatwootMessage *newest = nullptr;
    qint64 newestTime = 0;
    for (const ChatwootMessage &message : messages) {
        const qint64 time = secondsOf(message.createdAt);
        if (!message.isFromAgent() || time <= m_lastReadSeconds)
            continue;
        ++count;
        if (!newest || time > newestTime) {
            newest = &message;
            newestTime = time;
        }
    }
    if (count == 0)
        return;
    log(QStringLiteral("📬 发现 %1 条离线未读消息").arg(count));
    setUnread(count);
    const CustomerServiceMessage banner = customerServiceMessage(*newest);
    const qint64 bannerId = newest->id;
    auto timer = m_deps.clock.createTimer();
    Timer *raw = timer.get();
    m_delayedEmissions.push_back(std::move(timer));
    raw->start(Millis(1000), false, [this, raw, banner, bannerId, generation] {
        // Dropped when its client was disconnected meanwhile: not the former account's message.
        if (generation == m_generation) {
            log(QStringLiteral("📬 延迟发送未读消息通知"));
            emitMessage(bannerId, banner);
        }
        QMetaObject::invokeMethod(
            this,
            [this, raw] {
                std::erase_if(m_delayedEmissions, [raw](const std::unique_ptr<Timer> &t) { return t.get() == raw; });
            },
            Qt::QueuedConnection);
    });
}

void AppCustomerService::emitMessage(qint64 id, const CustomerServiceMessage &message)
{
    m_emitted.append({id, message});
    emit newMessage(message);
}

void AppCustomerService::disconnectGlobalClient()
{
    log(QStringLiteral("断开全局客户端"));
    ++m_generation;
    // A creation still under way is dropped when it ends; the next sign-in need not wait for it.
    m_initializing = false;
    if (m_globalClient) {
        m_globalClient->dispose();
        // Not inside one of its own callbacks: it goes on a later turn.
        QMetaObject::invokeMethod(
            this, [client = std::shared_ptr<ChatwootClient>(std::move(m_globalClient))] {}, Qt::QueuedConnection);
    }
    setUnread(0);
}

void AppCustomerService::setChatPageOpen(bool open)
{
    if (m_chatPageOpen == open)
        return;
    m_chatPageOpen = open;
    emit chatPageOpenChanged();
}

void AppCustomerService::setUnread(int count)
{
    if (m_unread == count)
        return;
    m_unread = count;
    emit unreadCountChanged();
}

}  // namespace tamsel
