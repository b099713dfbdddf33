#pragma once

#include "config/AppConfigService.h"
#include "config/VersionService.h"
#include "net/v2board/FakePanelProcess.h"
#include "net/v2board/RegistryFixture.h"
#include "platform/RecordingUrlLauncher.h"
#include "screens/account/notices/NoticeButtonState.h"
#include "screens/account/notices/NoticeContext.h"
#include "storage/NoticeStorage.h"
#include "support/TestUtil.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace testscreens {

using namespace tamsel;

// The demo panel with these notices, and more routes laid over it.
inline Json noticeScenario(const Json &notices, Json routes = Json::array())
{
    QFile file(QStringLiteral(TAMSEL_FAKEPANEL_DIR "/v2board-demo.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    Json s = parseJson(file.readAll());
    s["notices"] = notices;
    s["routes"] = std::move(routes);
    return s;
}

// A notice of the panel's form.
inline Json panelNotice(qint64 id, qint64 createdAt, Json tags = Json::array(), bool show = true)
{
    return Json::object({{"id", id},
                         {"title", QStringLiteral("公告 %1").arg(id).toStdString()},
                         {"content", "正文"},
                         {"tags", std::move(tags)},
                         {"show", show ? 1 : 0},
                         {"created_at", createdAt}});
}

// The bell's services: the registry's real NoticeApi over tesmer-fakepanel on
// a manual clock, a NoticeStorage over a temporary store, a version service
// whose update check can be left hanging, and a recording launcher.
struct NoticeEnv {
    explicit NoticeEnv(const Json &scenario) : panel(scenario), f(panel.url()) {}

    std::unique_ptr<NoticeButtonState> bell()
    {
        auto b = std::make_unique<NoticeButtonState>();
        b->start(services);
        return b;
    }
    // A bell once its first load is over.
    std::unique_ptr<NoticeButtonState> loadedBell()
    {
        auto b = bell();
        EXPECT_TRUE(testutil::waitUntil([&] { return !b->loading(); }));
        return b;
    }
    int requests(const char *path) const { return int(panel.basesOf(QString::fromUtf8(path)).size()); }
    int noticeRequests() const { return requests("api/v1/user/notice/fetch") + requests("user/announcement"); }

    testnet::FakePanelProcess panel;
    testnet::RegistryFixture f;
    NoticeStorage storage{*f.store.storage};
    AppConfigService config;
    VersionService versions{f.clock, config};
    RecordingUrlLauncher launcher;
    QStringList viewer;
    NoticeContext::Services services{f.registry.noticeApi(),
                                     storage,
                                     launcher,
                                     [this] { return f.settings.notices.popupOnce; },
                                     [this] { return versions.waitForUpdateCheck(); },
                                     {},
                                     [this](const QString &url) { viewer << url; }};
};

}  // namespace testscreens
