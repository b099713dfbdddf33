/*
 * Drives a scene to the options pages, writes their state into a JSON line, and brings up and
 * watches the proxy connection. openOptionsPage pushes the first page and reaches the deeper ones
 * by tapping rows, running the caller's settle after each move so that the next row is there to be
 * found. addOptionsKeys reads the holders of the stacked pages and leaves out the key of a page
 * without one. connectFromFile and StatusTrail both work on the ProxyService they are given, which
 * has to outlive the coroutine.
 */
#include "OptionsSnapshot.h"

#include "cli/CliCommand.h"
#include "connection/Base64Text.h"
#include "connection/ProtocolParser.h"
#include "connection/ProxyService.h"
#include "connection/Subscription.h"
#include "screens/account/options/CustomRulesScreenState.h"
#include "screens/account/options/MoreOptionsState.h"
#include "screens/account/options/RulesPreviewState.h"
#include "screens/account/options/SettingsScreenState.h"
#include "shell/Navigator.h"

#include <QCoro/QCoroTimer>

#include <QDateTime>
#include <QQuickItem>

namespace tamsel::snapshot {
namespace {

// usable answers with either the item or the reason it cannot be tapped; the reason goes back with
// the row's name in front, and neither the tap nor settle runs then.
std::optional<QString> tapRow(SnapshotScene &scene, const QString &name, const std::function<void()> &settle)
{
    const auto row = scene.usable(name);
    if (const QString *problem = std::get_if<QString>(&row))
        return name + QStringLiteral(": ") + *problem;
    scene.tap(*std::get<QQuickItem *>(row));
    settle();
    return std::nullopt;
}

}  // namespace

bool isOptionsPage(const QString &page)
{
    return page == QLatin1String("more-options") || page == QLatin1String("settings")
           || page == QLatin1String("custom-rules");
}

std::optional<QString> openOptionsPage(const QString &page, SnapshotScene &scene, Navigator &navigator,
                                       const std::function<void()> &settle)
{
    // As the profile menu's row pushes it.
    if (navigator.pushRoute(QStringLiteral("/more-options")) < 0)
        return QStringLiteral("the more-options page did not open");
    settle();
    if (page == QLatin1String("more-options"))
        return std::nullopt;
    if (auto problem = tapRow(scene, QStringLiteral("moreOptions.row.settings"), settle))
        return problem;
    if (page == QLatin1String("settings"))
        return std::nullopt;
    return tapRow(scene, QStringLiteral("settings.rulesRow"), settle);
}

void addOptionsKeys(Json &line, const SnapshotScene &scene, qint64 shownAt)
{
    if (auto *more = stackedHolder<MoreOptionsState>(scene, QStringLiteral("page.more-options"), "moreOptionsState")) {
        Json j = more->toJson();
        // Null stands for no second delete dialog among the open popups; false means it is open
        // with confirmEnabled off.
        j["confirmEnabled"] = nullptr;
        for (QObject *popup : scene.openPopups()) {
            if (popup->objectName() == MoreOptionsState::kDeleteSecondDialog)
                j["confirmEnabled"] = popup->property("confirmEnabled").toBool();
        }
        line["moreOptions"] = std::move(j);
    }
    if (auto *settings = stackedHolder<SettingsScreenState>(scene, QStringLiteral("page.settings"), "settingsState"))
        line["settings"] = settings->toJson();
    if (auto *rules = stackedHolder<CustomRulesScreenState>(scene, QStringLiteral("page.custom-rules"), "rulesState")) {
        // For example, a holder made at 5000 with PAGE shown at 4200 turns an entry of 100 into
        // 100 + 5000 - 4200 = 900.
        Json j = rules->toJson();
        // The holder counts from its making, the line from when PAGE was shown.
        for (Json &t : j["changedAt"])
            t = t.get<qint64>() + rules->shownAt() - shownAt;
        line["customRules"] = std::move(j);
    }
    if (auto *preview = stackedHolder<RulesPreviewState>(scene, QStringLiteral("page.rules-preview"), "previewState"))
        line["rulesPreview"] = preview->toJson();
}

QCoro::Task<std::optional<QString>> connectFromFile(ProxyService &proxy, QString file, int timeoutMs)
{
    QString body;
    try {
        body = decodeIfBase64(cli::readUtf8InputFile(file));
    } catch (const std::exception &e) {
        co_return QStringLiteral("--connect: ") + QString::fromUtf8(e.what());
    }
    Subscription subscription =
        Subscription::real(ProtocolParser::parse(body), QDateTime::currentDateTimeUtc(), QString(), {});
    co_await proxy.connect(std::move(subscription));
    // The limit counts from here, so the time spent inside connect is not part of it. Running is
    // tested before the clock, and the sleep gives the event loop back between tests, which are 50
    // ms apart.
    QElapsedTimer waited;
    waited.start();
    while (!proxy.isRunning()) {
        if (waited.elapsed() >= timeoutMs)
            co_return QStringLiteral("--connect: the connection is ") + proxy.statusName();
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    }
    co_return std::nullopt;
}

StatusTrail::~StatusTrail()
{
    // The lambda captures this while its context object is the proxy, so Qt would go on calling it
    // after the trail is gone.
    QObject::disconnect(m_watch);
}

void StatusTrail::start(ProxyService &proxy, qint64 shownAt)
{
    m_shownAt = shownAt;
    // The status at the start is only the base for the comparison and gets no entry of its own; a
    // changed signal that leaves the status name as it was is dropped by the same comparison.
    m_last = proxy.statusName();
    m_watch = QObject::connect(&proxy, &ProxyService::changed, &proxy, [this, &proxy] {
        const QString status = proxy.statusName();
        if (status == m_last)
            return;
        m_last = status;
        m_trail.push_back({{"status", status.toStdString()}, {"t", QDateTime::currentMSecsSinceEpoch() - m_shownAt}});
    });
}

}  // namespace tamsel::snapshot
