// The views' network pictures: the cache over a real local server (schemes,
// bounds, sharing, emptied by the reload's clear), its image provider in a
// real engine, and the full-window viewer opened through showImageViewer.
#include "net/HttpClient.h"
#include "screens/support/chat/ImageViewerState.h"
#include "shell/HttpImageCache.h"
#include "shell/NetworkImageProvider.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"
#include "ui/ViewFixture.h"
#include "util/Async.h"

#include <QBuffer>
#include <QImage>
#include <QQuickItem>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace tamsel;
using namespace testutil;

namespace {

// The buffer writes straight into bytes, so the encoded picture never touches the disk.
QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One flat colour, which PNG squeezes to a small file whatever the dimensions. Use noisyPng where
// the size of the download matters.
QByteArray png(int width, int height, QColor colour = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return pngBytes(image);
}

// Noise, which PNG cannot squeeze: its file is about as large as its pixels.
QByteArray noisyPng(int width, int height)
{
    // The fixed seed gives the same picture on every run. Each pixel is 32 bits: 0xff on top and
    // 24 random bits below, so about three bytes a pixel cannot be compressed.
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return pngBytes(image);
}

// json() serves only to carry the raw bytes here; the header then declares them as a PNG.
HttpFixtureReply pngReply(int width, int height)
{
    return HttpFixtureReply(HttpFixtureReply::json(png(width, height))).withHeader("Content-Type", "image/png");
}

// The answer to one request. The tests expect exactly one half to be filled: a picture with an
// empty error, or a null picture with an error text.
struct Loaded {
    QImage image;
    QString error;
};

// clock stands before cache because the cache's HTTP client is created from it. Each test gets its
// own server and an empty cache, so request counts start at zero.
struct CacheEnv {
    SystemClock clock;
    HttpFixtureServer server;
    HttpImageCache cache;

    explicit CacheEnv(HttpImageCache::Limits limits = {})
        : cache(HttpClient::create(clock, HttpRoute::direct(), {}, {}), limits)
    {}

    // Turns the callback into a plain return value by running the event loop until it answers. An
    // answer given at once, within request(), works too, as result is then set before the wait
    // begins. A timeout fails the test and returns an empty Loaded, so the empty optional is never
    // read.
    Loaded load(const QString &url, QSize size = {})
    {
        std::optional<Loaded> result;
        cache.request(url, size, [&](const QImage &image, const QString &error) { result = Loaded{image, error}; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(Loaded{});
    }
    QString url(const char *path) const { return server.url(path).toString(); }
};

TEST(HttpImageCache, LoadsOnlyHttpAndHttpsPictures)
{
    CacheEnv env;
    env.server.route("GET", "/a.png", pngReply(40, 30));
    // The second row differs from the first only in the case of its scheme. Both load, yet the
    // server sees one request in total, so the upper-case address was answered from the picture
    // already held. A relative path and an empty string are refused like the foreign schemes.
    const struct {
        QString url;
        bool loads;
    } cases[] = {
        {env.url("/a.png"), true},
        {env.url("/a.png").replace(QStringLiteral("http://"), QStringLiteral("HTTP://")), true},
        {QStringLiteral("file:///etc/hostname"), false},
        {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png(2, 2).toBase64()), false},
        {QStringLiteral("ftp://127.0.0.1/a.png"), false},
        {QStringLiteral("qrc:/qt/qml/Tesmer/App/logo.svg"), false},
        {QStringLiteral("/a.png"), false},
        {QString(), false},
    };
    for (const auto &c : cases) {
        // Both checks use the same flag: a refused address must give an error text as well as no
        // picture, and a loaded one no error.
        const Loaded loaded = env.load(c.url);
        EXPECT_EQ(!loaded.image.isNull(), c.loads) << c.url.left(60).toStdString();
        EXPECT_EQ(loaded.error.isEmpty(), c.loads) << c.url.left(60).toStdString();
    }
    // Only the http ones reached the network.
    EXPECT_EQ(env.server.requestCount(), 1);
}

TEST(HttpImageCache, FailuresComeBackAsErrors)
{
    CacheEnv env;
    env.server.route("GET", "/missing.png", HttpFixtureReply::notFound());
    env.server.route("GET", "/text", HttpFixtureReply::text("not a picture"));
    // Two kinds of failure: the server refuses the first, while the second arrives but cannot be
    // decoded.
    for (const char *path : {"/missing.png", "/text"}) {
        const Loaded loaded = env.load(env.url(path));
        EXPECT_TRUE(loaded.image.isNull()) << path;
        EXPECT_FALSE(loaded.error.isEmpty()) << path;
    }
    // A failure is not kept: the next view asks again.
    env.load(env.url("/missing.png"));
    // One request from the loop and one from the load just above; a remembered failure would leave
    // it at 1.
    EXPECT_EQ(env.server.requestsTo("/missing.png").size(), 2);
}

TEST(HttpImageCache, DecodesWithinTheAskedSizeAndTheSideLimit)
{
    HttpImageCache::Limits limits;
    // Below the large picture's 1600 pixels, so the limit takes effect even when no size is asked
    // for.
    limits.maxSide = 1000;
    CacheEnv env(limits);
    env.server.route("GET", "/big.png", pngReply(1600, 1200));
    env.server.route("GET", "/small.png", pngReply(100, 50));
    // The shape is kept throughout. 1600 x 1200 within 800 x 800 is halved to 800 x 600, and a
    // height of -1 leaves only the width as bound. With no size, or one above the limit, the
    // longer side becomes 1000 and the other 1200 * 1000 / 1600 = 750. A picture smaller than the
    // asked size is not enlarged.
    const struct {
        const char *path;
        QSize asked;
        QSize decoded;
    } cases[] = {
        {"/big.png", QSize(800, 800), QSize(800, 600)},  {"/big.png", QSize(800, -1), QSize(800, 600)},
        {"/big.png", QSize(), QSize(1000, 750)},         {"/big.png", QSize(5000, 5000), QSize(1000, 750)},
        {"/small.png", QSize(800, 800), QSize(100, 50)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(env.load(env.url(c.path), c.asked).image.size(), c.decoded) << c.path << " " << c.asked.width();
}

TEST(HttpImageCache, HoldsUpToItsByteBoundAndSharesADownload)
{
    HttpImageCache::Limits limits;
    // Room for two 100 x 100 pictures of four bytes a pixel.
    limits.maxBytes = 2 * 100 * 100 * 4 + 100;
    // 65536 bytes for a single download, counted on the encoded file, whereas maxBytes above
    // counts decoded pixels.
    limits.maxDownloadBytes = 64 * 1024;
    CacheEnv env(limits);
    for (const char *path : {"/1.png", "/2.png", "/3.png"})
        env.server.route("GET", path, pngReply(100, 100));
    // Within maxSide, so only its download size can refuse it; a plain fill would squeeze below the bound.
    const QByteArray huge = noisyPng(300, 300);
    // Guards the last check of this test: 300 x 300 pixels with three random bytes each come to
    // about 270000, well over 65536. If the file ever fitted, a refusal could not be blamed on its
    // size.
    ASSERT_GT(huge.size(), limits.maxDownloadBytes);
    env.server.route("GET", "/huge.png",
                     HttpFixtureReply(HttpFixtureReply::json(huge)).withHeader("Content-Type", "image/png"));

    // Two views asking at once: one download.
    int answered = 0;
    // Calls request() directly because load() would wait for the first answer. Here the second
    // request is made while the first is still under way. answered grows only for a real picture,
    // so 2 means that both callers got one.
    for (int i = 0; i < 2; ++i)
        env.cache.request(env.url("/1.png"), {},
                          [&](const QImage &image, const QString &) { answered += !image.isNull(); });
    ASSERT_TRUE(waitUntil([&] { return answered == 2; }));
    EXPECT_EQ(env.server.requestsTo("/1.png").size(), 1);

    env.load(env.url("/2.png"));
    env.load(env.url("/1.png"));  // held: now the most recent
    EXPECT_EQ(env.server.requestsTo("/1.png").size(), 1);
    env.load(env.url("/3.png"));  // the least recent, 2, goes
    // Each picture takes 100 * 100 * 4 = 40000 bytes and the bound is 80100, so two fit and a
    // third, at 120000, forces one out.
    EXPECT_EQ(env.cache.heldCount(), 2);
    EXPECT_LE(env.cache.heldBytes(), limits.maxBytes);
    // Asking again shows which one left: 1 costs no new request, while 2 has to be downloaded a
    // second time. Had the order been by first arrival, 1 would have gone instead.
    env.load(env.url("/1.png"));
    EXPECT_EQ(env.server.requestsTo("/1.png").size(), 1);
    env.load(env.url("/2.png"));
    EXPECT_EQ(env.server.requestsTo("/2.png").size(), 2);

    // A download beyond its bound is refused.
    EXPECT_TRUE(env.load(env.url("/huge.png")).error.contains(QStringLiteral("larger than")));
}

TEST(HttpImageCache, TheReloadEmptiesIt)
{
    CacheEnv env;
    env.server.route("GET", "/a.png", pngReply(10, 10));
    // The delay keeps this download under way when clear() is called a few lines below.
    env.server.route("GET", "/slow.png", pngReply(10, 10).withDelay(300ms));
    env.load(env.url("/a.png"));
    ASSERT_EQ(env.cache.heldCount(), 1);

    // Under way while it is emptied: still answered, but not kept.
    std::optional<Loaded> slow;
    env.cache.request(env.url("/slow.png"), {}, [&](const QImage &image, const QString &error) {
        slow = Loaded{image, error};
    });
    // Called through the base type, so this also checks that the interface's clear() reaches this
    // cache.
    NetworkImageCache &asReloadSeesIt = env.cache;
    asReloadSeesIt.clear();
    EXPECT_EQ(env.cache.heldCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return slow.has_value(); }));
    // Emptying does not cancel the waiting caller: it still gets its picture. The count after it
    // must stay 0, or a picture from before the reload would slip back in.
    EXPECT_FALSE(slow->image.isNull());
    EXPECT_EQ(env.cache.heldCount(), 0);

    env.load(env.url("/a.png"));
    // The second request proves that the picture was really dropped, not merely left out of the
    // count.
    EXPECT_EQ(env.server.requestsTo("/a.png").size(), 2);
}

TEST(ImageViewer, DoubleTapTargets)
{
    // Up to and including a scale of 1.5 a double tap zooms to 2.5, and above that it returns to 1
    // with no offset. The offset is -1.5 times the tap, which keeps the tapped point in place: for
    // x = 100, 100 * 2.5 - 150 = 100. The row at 1.4 shows that the current scale does not enter
    // into the offset.
    const struct {
        double scale;
        QPointF tap;
        ViewerZoom target;
    } cases[] = {
        {1.0, {100, 50}, {2.5, -150, -75}}, {1.0, {0, 0}, {2.5, 0, 0}},  {1.4, {10, 20}, {2.5, -15, -30}},
        {1.5, {10, 20}, {2.5, -15, -30}},   {1.51, {10, 20}, {1, 0, 0}}, {2.5, {300, 300}, {1, 0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(viewerDoubleTapTarget(c.scale, c.tap), c.target) << c.scale;
}

// cache is declared before view and so outlives it, which matters because the view's engine holds
// an image provider installed on that cache. The provider is set up through provideMore ahead of
// load(), so pictures can be resolved from the start.
struct ViewerEnv {
    SystemClock clock;
    HttpFixtureServer server;
    HttpImageCache cache{HttpClient::create(clock, HttpRoute::direct(), {}, {})};
    ViewFixture view;

    ViewerEnv()
    {
        server.route("GET", "/p.png", pngReply(400, 300));
        view.provideMore = [this](QQmlEngine &engine) { NetworkImageProvider::install(engine, cache); };
        EXPECT_TRUE(view.load());
    }
    // Runs at the end of each test that uses this environment, before any member is destroyed, so
    // a stray warning fails the test even if its own checks passed.
    ~ViewerEnv() { EXPECT_EQ(view.messages(), QStringList()); }

    // Opens the viewer on the server's picture at `path`; `closed` turns true when it closes.
    void open(const char *path, bool &closed)
    {
        // The coroutine gets everything as parameters and captures nothing: the lambda is a
        // temporary that is gone after this statement, while the coroutine stays suspended until
        // the viewer closes. Parameters live on in its frame. The address is passed by value, but
        // closed is a reference, so the caller's variable must last until then.
        runDetached(
            [](UiHost &host, QString url, bool &done) -> QCoro::Task<> {
                co_await showImageViewer(host, url);
                done = true;
            }(view.shell.ui, server.url(path).toString(), closed),
            QString());
    }
    // Looked up by name on each call and null while no viewer is open. zoom() uses the result
    // unchecked, so test viewer() first.
    QObject *viewer() const { return view.window->findChild<QObject *>(QStringLiteral("imageViewer")); }
    double zoom() const { return viewer()->property("zoom").toDouble(); }
};

TEST(ImageViewer, ShowsThePictureZoomsOnDoubleTapAndClosesOnATap)
{
    ViewerEnv env;
    bool closed = false;
    env.open("/p.png", closed);
    ASSERT_TRUE(waitUntil([&] { return env.viewer() != nullptr; }));
    QQuickItem *image = env.view.find(QStringLiteral("imageViewer.image"));
    ASSERT_NE(image, nullptr);
    // The wait comes before the size check because the source size is only known once the picture
    // has loaded.
    ASSERT_TRUE(waitUntil([&] { return image->property("status").toInt() == 1; }));  // Image.Ready
    EXPECT_EQ(image->property("sourceSize").toSize(), QSize(400, 300));

    const QPoint at(200, 150);
    // QTest spaces separate clicks beyond the double-click interval; a double click is its own event.
    QTest::mouseDClick(env.view.window, Qt::LeftButton, Qt::NoModifier, at);
    // Polled with a small tolerance, since the zoom need not reach its target at once. viewer() is
    // tested first in case the click closed the viewer.
    ASSERT_TRUE(waitUntil([&] { return env.viewer() && qAbs(env.zoom() - 2.5) < 1e-6; }));
    // From 2.5, above the 1.5 threshold, the same gesture leads back to 1.
    QTest::mouseDClick(env.view.window, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(waitUntil([&] { return env.viewer() && qAbs(env.zoom() - 1.0) < 1e-6; }));
    // Neither double click may have been taken for the single tap that closes the viewer.
    EXPECT_FALSE(closed);

    QTest::mouseClick(env.view.window, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(waitUntil([&] { return closed; }));
}

TEST(ImageViewer, ACloseButtonAndAnErrorViewForOtherSchemes)
{
    ViewerEnv env;
    bool closed = false;
    // Starts the viewer by hand because open() only builds addresses on the test server.
    // Parameters are used instead of captures for the same reason as there.
    runDetached(
        [](UiHost &host, bool &done) -> QCoro::Task<> {
            co_await showImageViewer(host, QStringLiteral("file:///etc/hostname"));
            done = true;
        }(env.view.shell.ui, closed),
        QString());
    ASSERT_TRUE(waitUntil([&] { return env.viewer() != nullptr; }));
    QQuickItem *image = env.view.find(QStringLiteral("imageViewer.image"));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(waitUntil([&] { return image->property("status").toInt() == 3; }));  // Image.Error
    // The refusal happens before any network access.
    EXPECT_EQ(env.server.requestCount(), 0);
    // Closes through the button, where the test above closes by tapping the picture; both must end
    // the awaited call.
    env.view.click(env.view.find(QStringLiteral("imageViewer.close")));
    EXPECT_TRUE(waitUntil([&] { return closed; }));
}

// The viewer's spinner: a fraction of a known size, else none; only the viewer's own picture counts.
TEST(ImageViewer, TheSpinnerShowsTheLoadedFractionWhileTheSizeIsKnown)
{
    SystemClock clock;
    HttpImageCache cache(HttpClient::create(clock, HttpRoute::direct(), {}, {}));
    ImageViewerState state;
    // Nothing is downloaded: the cache's progress signal is emitted by hand, so the numbers are
    // exact.
    state.follow(cache);
    state.setUrl(QStringLiteral("https://a/p.png"));
    // -1 stands for no known fraction, which differs from 0, a download of known size that has
    // just begun.
    EXPECT_EQ(state.progress(), -1);
    emit cache.progress(QStringLiteral("https://a/p.png"), 25, 100);
    EXPECT_DOUBLE_EQ(state.progress(), 0.25);
    // 90 of 100 would give 0.9, but the address is not the one being viewed, so the value stays at
    // 25 / 100 = 0.25.
    emit cache.progress(QStringLiteral("https://a/other.png"), 90, 100);
    EXPECT_DOUBLE_EQ(state.progress(), 0.25);
    // A total of -1 means that the size is unknown. The earlier fraction is dropped rather than
    // kept or divided by a negative number.
    emit cache.progress(QStringLiteral("https://a/p.png"), 50, -1);
    EXPECT_EQ(state.progress(), -1);
    state.setUrl(QStringLiteral("https://a/q.png"));
    EXPECT_EQ(state.progress(), -1);
}

}  // namespace
