// ui_snapshot as a person runs it: under Xvfb, every page in light and dark,
// in Chinese and in Arabic; bad arguments end with exit code 2.

#include "util/Json.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Result snapshot(const QStringList &arguments)
{
    QProcess process;
    QStringList all = {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"),
                       QCoreApplication::applicationDirPath() + QStringLiteral("/ui_snapshot")};
    all += arguments;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // On a real X server the GL and D-Bus libraries leak in modules unloaded
    // before exit, which the leak checker cannot name or suppress; the views
    // themselves are leak-checked offscreen by the view tests.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xvfb-run"), all);
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// More than a handful of colours: something was drawn.
int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

class SnapshotTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
            GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_TRUE(dir.isValid());
        config = dir.filePath(QStringLiteral("config.json"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"i18n": {"enabled": true, "supportedLocales": ["zh_CN", "en_US", "ar", "fr_FR"]},
                       "theme": {"allowCustomization": true}})");
    }

    QTemporaryDir dir;
    QString config;
};

}  // namespace

TEST_F(SnapshotTool, EveryPageInLightAndDarkInChineseAndArabic)
{
    struct Variant {
        const char *name;
        QStringList arguments;
        bool dark;
        const char *locale;
        bool mirrored;
    };
    const Variant variants[] = {
        {"light-zh", {"--locale", "zh_CN", "--mode", "light"}, false, "zh_CN", false},
        {"dark-zh", {"--locale", "zh_CN", "--mode", "dark"}, true, "zh_CN", false},
        {"light-ar", {"--locale", "ar", "--system", "light"}, false, "ar", true},
        {"dark-ar", {"--mode", "system", "--system", "dark", "--locale", "ar"}, true, "ar", true},
    };
    struct Page {
        const char *name;
        int depth;
        bool sheetOpen;
        const char *member;
    };
    const Page pages[] = {
        {"root", 1, false, nullptr},
        {"language", 2, false, "rows"},
        {"theme-sheet", 1, true, "chips"},
        {"color-picker", 2, false, "hex"},
    };
    for (const Page &page : pages) {
        QImage light;
        for (const Variant &v : variants) {
            SCOPED_TRACE(std::string(page.name) + " " + v.name);
            const QString file = dir.filePath(QString::fromLatin1(page.name) + u'-' + QString::fromLatin1(v.name)
                                              + QStringLiteral(".png"));
            const Result r = snapshot(QStringList{QString::fromLatin1(page.name), QStringLiteral("--out"), file,
                                                  QStringLiteral("--config"), config}
                                      + v.arguments);
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            const tamsel::Json line = tamsel::parseJson(r.out.trimmed().toStdString());
            EXPECT_EQ(line.at("page"), page.name);
            EXPECT_EQ(line.at("dark"), v.dark);
            EXPECT_EQ(line.at("locale"), v.locale);
            EXPECT_EQ(line.at("mirrored"), v.mirrored);
            EXPECT_EQ(line.at("depth"), page.depth);
            EXPECT_EQ(line.at("sheetOpen"), page.sheetOpen);
            EXPECT_EQ(line.at("width"), 400);
            EXPECT_FALSE(line.at("texts").empty());
            if (page.member) {
                EXPECT_TRUE(line.contains(page.member));
            }
            const QImage image(file);
            ASSERT_FALSE(image.isNull());
            EXPECT_GT(colourCount(image), 8);
            if (std::string_view(v.name) == "light-zh") {
                light = image;
            } else if (std::string_view(v.name) == "dark-zh") {
                EXPECT_NE(image, light);
            }
        }
    }
}

TEST_F(SnapshotTool, StepsAndSeedsChangeWhatIsShown)
{
    // Two seeds on the picker: different colours, different pictures.
    QImage first;
    for (const char *seed : {"#3366FF", "#FF6633"}) {
        SCOPED_TRACE(seed);
        const QString file = dir.filePath(QString::fromLatin1(seed).mid(1) + QStringLiteral(".png"));
        const Result r = snapshot({QStringLiteral("color-picker"), QStringLiteral("--out"), file,
                                   QStringLiteral("--seed"), QString::fromLatin1(seed)});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const tamsel::Json line = tamsel::parseJson(r.out.trimmed().toStdString());
        EXPECT_EQ(line.at("hex"), QString::fromLatin1(seed).mid(1).toStdString());
        EXPECT_EQ(line.at("current"), "#FF" + std::string(seed + 1));
        const QImage image(file);
        if (first.isNull()) {
            first = image;
        } else {
            EXPECT_NE(image, first);
        }
    }

    // A tap on the language page; typing and confirm on the picker.
    const QString tapped = dir.filePath(QStringLiteral("tap.png"));
    Result r = snapshot({QStringLiteral("language"), QStringLiteral("--out"), tapped, QStringLiteral("--config"),
                         config, QStringLiteral("--tap"), QStringLiteral("en_US")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    tamsel::Json line = tamsel::parseJson(r.out.trimmed().toStdString());
    EXPECT_EQ(line.at("locale"), "en_US");
    EXPECT_EQ(line.at("texts").front(), "Language");
    EXPECT_EQ(line.at("texts").back(), "English ✓");

    r = snapshot({QStringLiteral("color-picker"), QStringLiteral("--out"), dir.filePath(QStringLiteral("typed.png")),
                  QStringLiteral("--type"), QStringLiteral("12ab56")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    line = tamsel::parseJson(r.out.trimmed().toStdString());
    EXPECT_EQ(line.at("hex"), "12ab56");
    EXPECT_EQ(line.at("current"), "#FF12AB56");
    EXPECT_EQ(line.at("primary"), "#FF4ADE80") << "not confirmed";

    r = snapshot({QStringLiteral("color-picker"), QStringLiteral("--out"), dir.filePath(QStringLiteral("done.png")),
                  QStringLiteral("--type"), QStringLiteral("12AB56"), QStringLiteral("--confirm")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    line = tamsel::parseJson(r.out.trimmed().toStdString());
    EXPECT_EQ(line.at("primary"), "#FF12AB56");
    EXPECT_EQ(line.at("depth"), 1);
    EXPECT_EQ(line.at("sheetOpen"), false);
}

TEST_F(SnapshotTool, BadArgumentsEndWithCodeTwoAndOneLine)
{
    const QString out = dir.filePath(QStringLiteral("x.png"));
    const QStringList cases[] = {
        {QStringLiteral("nosuch"), QStringLiteral("--out"), out},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--nosuch")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--seed"), QStringLiteral("#12345")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--mode"), QStringLiteral("dim")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--size"), QStringLiteral("big")},
        {QStringLiteral("root")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--tap"), QStringLiteral("en_US")},
        {QStringLiteral("language"), QStringLiteral("--out"), out, QStringLiteral("--confirm")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--preset"), QStringLiteral("nosuch")},
        {QStringLiteral("language"), QStringLiteral("--out"), out, QStringLiteral("--tap"), QStringLiteral("de_DE")},
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Result r = snapshot(arguments);
        EXPECT_TRUE(r.out.isEmpty());
        // xvfb-run may add its own lines, and its own exit code when it cannot
        // clean up its temporary folder; ours is the last line of the rest.
        QList<QByteArray> lines = r.err.trimmed().split('\n');
        const bool xvfbCleanup = r.err.contains("xvfb-run: error: problem while cleaning up");
        lines.removeIf([](const QByteArray &line) { return line.startsWith("xvfb-run: "); });
        EXPECT_TRUE(r.exitCode == 2 || (xvfbCleanup && r.exitCode == 5)) << r.exitCode;
        EXPECT_TRUE(!lines.isEmpty() && lines.last().startsWith("ui_snapshot: ")) << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(out));
}
