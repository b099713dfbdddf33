// The notice bell, its panel and the notice dialog offscreen in the real root
// view over the real NoticeApi against tesmer-fakepanel: they load without a
// QML warning, the pop-up shows and closes, the panel opens a notice, and
// markup that names another local host gets that host no request while the
// notice's own picture arrives through the image cache.

#include "net/HttpClient.h"
#include "screens/account/notices/NoticeEnv.h"
#include "shell/HttpImageCache.h"
#include "shell/NetworkImageProvider.h"
#include "support/HttpFixtureServer.h"
#include "ui/ViewFixture.h"

#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testscreens;
using namespace testutil;

namespace {

QByteArray png()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

NoticeContext::Services withPictures(NoticeContext::Services services)
{
    services.imageAddress = &NetworkImageProvider::address;
    return services;
}

struct NoticeView {
    ViewFixture view;
    NoticeEnv env;
    SystemClock clock;
    HttpImageCache cache{HttpClient::create(clock, HttpRoute::direct(), {}, {})};
    NoticeContext context{withPictures(env.services)};

    explicit NoticeView(const Json &scenario) : env(scenario)
    {
        view.provideMore = [this](QQmlEngine &engine) {
            NetworkImageProvider::install(engine, cache);
            NoticeContext::provide(engine, context);
        };
    }

    ~NoticeView()
    {
        view.loaded.root.reset();
        view.engine.reset();
    }

    NoticeButtonState *open()
    {
        EXPECT_TRUE(view.load());
        view.shell.clock.advance(std::chrono::milliseconds(300));
        view.settle();
        EXPECT_GE(view.shell.navigator.pushPage(QStringLiteral("SnapshotNoticesPage.qml")), 0);
        view.settle();
        QQuickItem *bell = view.find(QStringLiteral("notices.bell"));
        EXPECT_NE(nullptr, bell);
        return bell ? qobject_cast<NoticeButtonState *>(bell->property("holder").value<QObject *>()) : nullptr;
    }
};

}  // namespace

TEST(NoticeViews, PopUpPanelAndDialogWithMarkupThatLoadsNothing)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&other, &QTcpServer::newConnection, [&] {
        ++connections;
        while (QTcpSocket *s = other.nextPendingConnection())
            s->deleteLater();
    });
    const QString host = QStringLiteral("http://127.0.0.1:%1").arg(other.serverPort());
    HttpFixtureServer pictures;
    pictures.route("GET", "/own.png",
                   HttpFixtureReply(HttpFixtureReply::json(png())).withHeader("Content-Type", "image/png"));
    const QString own = pictures.url("/own.png").toString();
    const QString untapped = host + QStringLiteral("/not-tapped");
    const QString markup =
        QStringLiteral("**粗体** <script src=\"%1/a.js\"></script><link rel=stylesheet href=\"%1/c.css\">"
                       "<iframe src=\"%1/f\"></iframe><object data=\"%1/o\"></object>"
                       "<img src=\"%2\" srcset=\"%1/2x.png 2x\">"
                       "<p style=\"background:url(%1/bg.png)\">段落</p><img src=\"javascript:alert(1)\">"
                       "<img src=\"file:///etc/passwd\"> [链接](%3)")
            .arg(host, own, untapped);
    Json popup = panelNotice(1, 200, Json::array({"弹窗", "重要"}));
    popup["content"] = markup.toStdString();
    NoticeView v(noticeScenario(Json::array({popup, panelNotice(2, 100), panelNotice(3, 150, Json::array({"弹窗"}))})));
    NoticeButtonState *bell = v.open();
    ASSERT_NE(nullptr, bell);
    ASSERT_TRUE(waitUntil([&] { return bell->dialog() != nullptr; }));
    v.view.settle();
    QQuickItem *button = v.view.find(QStringLiteral("notices.dialogButton"));
    ASSERT_NE(nullptr, button);
    // The other host is named only by the link, which is never tapped.
    QString html = bell->dialog()->html();
    EXPECT_EQ(1, html.count(untapped)) << html.toStdString();
    EXPECT_FALSE(html.remove(untapped).contains(host)) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<strong>粗体</strong>")));
    EXPECT_TRUE(html.contains(NetworkImageProvider::address(own).toHtmlEscaped())) << html.toStdString();
    EXPECT_TRUE(waitUntil([&] { return pictures.requestsTo("/own.png").size() == 1; }));
    // A tap outside moves one notice on and the list stays up; the button closes the last one.
    QTest::mouseClick(v.view.window, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    v.view.settle();
    ASSERT_NE(nullptr, bell->dialog());
    EXPECT_EQ(QStringLiteral("公告 3 (2/2)"), bell->dialog()->title());
    button = v.view.find(QStringLiteral("notices.dialogButton"));
    ASSERT_NE(nullptr, button);
    v.view.click(button);
    ASSERT_TRUE(waitUntil([&] { return bell->dialog() == nullptr; }));
    v.view.settle();

    // The panel: rows newest first; a row opens its notice alone, a tap outside closes it.
    v.view.click(v.view.find(QStringLiteral("notices.bell")));
    EXPECT_TRUE(bell->panelOpen());
    QQuickItem *row = v.view.find(QStringLiteral("notices.row.2"));
    ASSERT_NE(nullptr, row);
    v.view.click(row);
    ASSERT_TRUE(waitUntil([&] { return bell->dialog() != nullptr && !bell->panelOpen(); }));
    v.view.settle();
    EXPECT_EQ(QStringLiteral("公告 2"), bell->dialog()->title());
    // A tap on the card itself does nothing.
    QTest::mouseClick(v.view.window, Qt::LeftButton, Qt::NoModifier,
                      v.view.find(QStringLiteral("notices.dialogTitle"))->mapToScene(QPointF(2, 2)).toPoint());
    v.view.settle();
    EXPECT_NE(nullptr, bell->dialog());
    QTest::mouseClick(v.view.window, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    ASSERT_TRUE(waitUntil([&] { return bell->dialog() == nullptr; }));
    v.view.settle();
    processEvents(std::chrono::milliseconds(300));
    EXPECT_EQ(0, connections);
    EXPECT_TRUE(v.view.messages().isEmpty()) << v.view.messages().join('\n').toStdString();
}
