// The customer-service web pages in the real root view with the browser
// engine: a remote page from a local server, and the custom page whose
// configured script reports back over the network and cannot read local files.
#include "ui/ViewFixture.h"

#include "platform/RecordingUrlLauncher.h"
#include "screens/support/SupportScreenContext.h"
#include "screens/support/web/WebEngineCookies.h"
#include "screens/support/web/WebPageState.h"
#include "support/CustomerServiceData.h"
#include "support/HttpFixtureServer.h"

#include <QFile>
#include <QTemporaryDir>

using namespace tamsel;
using testutil::HttpFixtureReply;
using testutil::HttpFixtureServer;

namespace {

// The browser engine and the pages it shows print their own lines; only the
// views' own warnings name a QML file.
bool isEngineNoise(const QString &message)
{
    // The test is by text alone: "Page.qml:12: ..." is a view's warning, and a line without ".qml"
    // counts as noise wherever it came from.
    return !message.contains(QStringLiteral(".qml"));
}

struct WebEnv {
    // The body runs after every member is built, so the lambda may use context although view is
    // declared before it. Both the browser flags and provideMore are set ahead of load(): Chromium
    // reads its flags once, when it starts, and the views need the context when they are created.
    WebEnv()
    {
        // Under a virtual or no display the browser draws without the GPU.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        view.provideMore = [this](QQmlEngine &engine) { SupportScreenContext::provide(engine, context); };
        EXPECT_TRUE(view.load());
        view.shell.navigator.setAttached(true);
    }

    // Read afresh on each call, because pushing and popping routes changes the current page. It
    // can be null while no page is open, so the waits below test it before asking for its status.
    WebPageState *page() const { return context.currentPage; }

    // Filters the messages collected so far, so a test calls it last to cover everything it did.
    QStringList realWarnings() const
    {
        QStringList out;
        for (const QString &m : view.messages()) {
            if (!isEngineNoise(m))
                out << m;
        }
        return out;
    }

    // view comes first because context is built from its config, navigator, host and locale. It is
    // therefore also destroyed last, after the context that refers to them.
    ViewFixture view;
    QTemporaryDir folder;
    FixedAppFolders folders{folder.path()};
    RecordingUrlLauncher launcher;
    SupportScreenContext context{
        SupportScreenContext::Services{view.config, view.shell.navigator, launcher, view.shell.ui, folders,
                                       [this]() -> const S & { return view.locale.strings(); }, [] { return false; }}};
};

}  // namespace

TEST(CustomerServicePages, ARemotePageLoadsAndAnUnreachableOneStaysOpen)
{
    HttpFixtureServer server;
    server.route("GET", "/chat",
                 HttpFixtureReply::html("<html><head><title>Remote chat</title></head>"
                                        "<body>hello</body></html>"));
    WebEnv env;
    env.view.shell.navigator.pushRoute(QStringLiteral("/webview"),
                                       QVariantMap{{QStringLiteral("title"), QStringLiteral("在线客服")},
                                                   {QStringLiteral("url"), server.url("/chat").toString()}});
    // The long limit leaves time for the browser engine to start. On a timeout the page's state,
    // the messages and the request count are printed, which tells a page that never asked from one
    // that asked and failed.
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return env.page() && env.page()->loadStatus() == QLatin1String("succeeded"); }, std::chrono::seconds(60)))
        << (env.page() ? dumpCompact(env.page()->toJson()) : std::string("no page")) << " "
        << env.view.messages().join(u'\n').toStdString() << " " << server.requestCount();
    EXPECT_TRUE(env.page()->initialized());
    EXPECT_FALSE(env.page()->isLoading());
    // The title is reported separately from the load status and may come later, so it is waited
    // for.
    EXPECT_TRUE(testutil::waitUntil([&] { return env.page()->pageTitle() == QLatin1String("Remote chat"); }));
    EXPECT_EQ(env.view.shell.navigator.currentRoute(), QStringLiteral("/webview"));

    // One load: the page's other changes (its status, its title) leave the address alone.
    EXPECT_EQ(server.requestsTo("/chat").size(), 1);

    // A server that is gone: the engine's error page, the page stays.
    env.view.shell.navigator.pop();
    // The first page is popped before the server closes, so the failure below belongs to a new
    // page and not to one that was already showing.
    server.close();
    env.view.settle();
    env.view.shell.navigator.pushRoute(QStringLiteral("/webview"),
                                       QVariantMap{{QStringLiteral("title"), QStringLiteral("在线客服")},
                                                   {QStringLiteral("url"), server.url("/chat").toString()}});
    // The first page ended as "succeeded", so "failed" also shows that page() now returns the
    // second one.
    ASSERT_TRUE(testutil::waitUntil([&] { return env.page() && env.page()->loadStatus() == QLatin1String("failed"); },
                                    std::chrono::seconds(60)));
    EXPECT_EQ(env.view.shell.navigator.currentRoute(), QStringLiteral("/webview"));
    EXPECT_EQ(env.realWarnings(), QStringList());
}

TEST(CustomerServicePages, TheCustomScriptRunsReachesTheNetworkAndCannotReadLocalFiles)
{
    HttpFixtureServer server;
    server.route("GET", "/report", HttpFixtureReply::text("ok"));
    QTemporaryDir secretDir;
    // A real, readable file with known content: if the page could read it, the report would say
    // read=top-secret instead of read=blocked.
    const QString secret = secretDir.filePath(QStringLiteral("secret.txt"));
    testutil::writeFile(secret, "top-secret");

    WebEnv env;
    const QString report = server.url("/report").toString();
    // The script reports twice: once at the start, then with the outcome of reading the secret
    // file. A successful read, an error event and a thrown exception each send a step=file report,
    // so the test gets an answer whichever way the engine refuses. The two-argument arg() fills
    // every %1 and %2 in one pass, so a percent sign inside an address is not taken for a
    // placeholder.
    const QString script =
        QStringLiteral("<div id=\"w\">widget</div><script>"
                       "var info = window.TAMSEL_USER_INFO === null ? 'none' : 'some';"
                       "fetch('%1?step=start&user=' + info);"
                       "var x = new XMLHttpRequest();"
                       "x.onload = function () { fetch('%1?step=file&read=' + encodeURIComponent(x.responseText)); };"
                       "x.onerror = function () { fetch('%1?step=file&read=blocked'); };"
                       "try { x.open('GET', '%2'); x.send(); } catch (e) { fetch('%1?step=file&read=blocked'); }"
                       "</script>")
            .arg(report, QUrl::fromLocalFile(secret).toString());
    // No user is given, and the script must then find null, reported as user=none. An undefined
    // value would be reported as "some", because === null does not match it.
    const QString bridge = CustomerServiceData::bridgeData(script, false, std::nullopt);
    env.view.shell.navigator.pushRoute(QStringLiteral("/custom-page"),
                                       QVariantMap{{QStringLiteral("bridgeData"), bridge}});

    QStringList queries;
    // Rebuilds the list on each poll, so no report is counted twice, and leaves the last poll's
    // reports in queries for the checks below. It waits for step=file, the answer that matters.
    const auto reported = [&] {
        queries.clear();
        for (const auto &r : server.requestsTo("/report"))
            queries << QString::fromUtf8(r.query);
        return queries.filter(QStringLiteral("step=file")).size() > 0;
    };
    ASSERT_TRUE(testutil::waitUntil(reported, std::chrono::seconds(60))) << queries.join(' ').toStdString();
    // contains() on a string list compares whole entries, so each query must match exactly, not
    // just include this text.
    EXPECT_TRUE(queries.contains(QStringLiteral("step=start&user=none"))) << queries.join(' ').toStdString();
    EXPECT_TRUE(queries.contains(QStringLiteral("step=file&read=blocked"))) << queries.join(' ').toStdString();
    ASSERT_TRUE(env.page());
    EXPECT_TRUE(env.page()->initialized());
    EXPECT_TRUE(testutil::waitUntil([&] { return env.page()->loadStatus() == QLatin1String("succeeded"); }))
        << dumpCompact(env.page()->toJson());
    // Taken while the page is open, since page() no longer leads to it after the pop.
    const QString file = QUrl(env.page()->url()).toLocalFile();
    EXPECT_TRUE(QFile::exists(file));

    // Closing the page takes its file along.
    env.view.shell.navigator.pop();
    // The page may be destroyed some time after pop() returns, so the removal is polled.
    EXPECT_TRUE(testutil::waitUntil([&] { return !QFile::exists(file); }));
    EXPECT_EQ(env.realWarnings(), QStringList());
}

TEST(CustomerServicePages, ClearingTheCookiesForgetsWhatAPageStored)
{
    HttpFixtureServer server;
    HttpFixtureReply reply =
        HttpFixtureReply::html("<html><head><title>Remote chat</title></head><body>hi</body></html>");
    // Max-Age makes this a cookie with a lifetime of its own, an hour, so it is expected to
    // survive the closing of the page that received it.
    reply.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("visitor=v1; Path=/; Max-Age=3600")));
    server.route("GET", "/chat", reply);
    WebEnv env;
    // Opens the page, waits for it, closes it and returns the Cookie header the browser sent.
    // requests is the total number of visits including this one, so open(2) waits for two requests
    // and reads index 1. value() gives an empty request if the index is missing, so a failed wait
    // does not read past the end.
    const auto open = [&](int requests) {
        env.view.shell.navigator.pushRoute(QStringLiteral("/webview"),
                                           QVariantMap{{QStringLiteral("title"), QStringLiteral("在线客服")},
                                                       {QStringLiteral("url"), server.url("/chat").toString()}});
        EXPECT_TRUE(testutil::waitUntil(
            [&] {
                // The count ties the wait to this visit, and the status makes sure the reply with
                // its cookie has been handled before the page closes.
                return server.requestsTo("/chat").size() == requests && env.page()
                       && env.page()->loadStatus() == QLatin1String("succeeded");
            },
            std::chrono::seconds(60)));
        env.view.shell.navigator.pop();
        env.view.settle();
        return server.requestsTo("/chat").value(requests - 1).header("Cookie");
    };
    EXPECT_EQ(open(1), QByteArray());
    // This visit proves that the cookie is stored and sent back. Without it, the empty header
    // after clearing could just mean that cookies were never kept.
    EXPECT_EQ(open(2), QByteArray("visitor=v1"));

    // The engine's plug-in loads now, beside the application library.
    WebEngineCookies cookies;
    // Runs the clearing to its end before the next visit, which could otherwise still send the old
    // cookie.
    testutil::runSync(cookies.clearAll());
    EXPECT_EQ(open(3), QByteArray());
    EXPECT_EQ(env.realWarnings(), QStringList());
}
