// ui_snapshot on the orders, records, coupons and top-up pages, signed in with
// tesmer-cli against tesmer-fakepanel: light and dark, Chinese and Arabic.

#include "SnapshotHarness.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

namespace {

using namespace snapshottest;

// The scenario files lie in one folder, so the name is resolved beside the file that
// FAKEPANEL_SCENARIO points to.
tamsel::Json scenario(const char *file)
{
    QFile f(QFileInfo(QStringLiteral(FAKEPANEL_SCENARIO)).dir().filePath(QString::fromLatin1(file)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return tamsel::parseJson(f.readAll().toStdString());
}

// The tests read the locale at index 1 and the mode at index 3, so the order within a variant must
// stay.
const QList<QStringList> kVariants{
    QStringList{"--locale", "zh_CN", "--mode", "light"}, QStringList{"--locale", "zh_CN", "--mode", "dark"},
    QStringList{"--locale", "ar", "--mode", "light"}, QStringList{"--locale", "ar", "--mode", "dark"}};

}  // namespace

TEST_F(SnapshotTool, TheOrdersCouponsAndDepositPagesInLightAndDarkInChineseAndArabic)
{
    tamsel::Json s = scenario("v2board-basic.json");
    // A start of 1 and an end in the year 2100 keep the coupon valid whenever the tests run. Value
    // 15 with type 2 is a percentage off: ¥15.00 becomes the ¥12.75 checked below. The name says
    // 九折, ten percent off, which would give ¥13.50, so it plays no part in the price.
    s["coupons"] = tamsel::parseJson(std::string(
        R"([{"id": 7, "code": "SAVE15", "name": "九折", "type": 2, "value": 15, "started_at": 1, "ended_at": 4102444800}])"));
    testnet::FakePanelProcess panel(s);
    // Stops here if the panel did not come up, since the runs below would fail for the same
    // reason.
    ASSERT_TRUE(panel.url().startsWith("http://127.0.0.1:")) << panel.url().toStdString();
    // The fragment ends in a comma because it is placed in front of other members of the config
    // object.
    const QString panelConfig = writePanelConfig(
        panel,
        R"("panelType": "v3board", "i18n": {"enabled": true, "supportedLocales": ["zh_CN", "ar"]}, "features": {"depositAmounts": [10, 50, 100]}, )");
    const QString data = dir.filePath(QStringLiteral("orders"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, data));
    const QStringList base{"--data", data, "--config", panelConfig};

    for (const QStringList &variant : kVariants) {
        SCOPED_TRACE(variant.join(u' ').toStdString());
        const bool arabic = variant[1] == u"ar";
        const QString tag = variant.join(u'-');

        const QString ordersPng = png(QStringLiteral("orders-") + tag);
        // Tapping the order by its number opens its sheet, so one run covers both the list and the
        // sheet's buttons.
        const Result orders =
            snapshot(QStringList{"orders", "--out", ordersPng, "--tap", "orders.order.T100"} + base + variant);
        ASSERT_TRUE(orders.endedWith(0)) << orders.out.toStdString() << orders.err.toStdString();
        const tamsel::Json line = orders.line();
        EXPECT_EQ(line.at("screen"), "orders");
        EXPECT_EQ(line.at("mirrored"), arabic);
        EXPECT_EQ(line.at("dark"), variant[3] == u"dark");
        const tamsel::Json &list = line.at("orders");
        EXPECT_EQ(list.at("loading"), false);
        ASSERT_EQ(list.at("items").size(), 1u);
        EXPECT_EQ(list.at("items")[0].at("amount"), "¥15.00");
        EXPECT_EQ(list.at("items")[0].at("color"), "#FFFF9800");
        // Pay and cancel are offered because the order is still open, and the runs in this loop
        // must leave it so.
        EXPECT_EQ(line.at("orderSheet").at("buttons"),
                  tamsel::parseJson(std::string(R"(["orders.sheet.pay", "orders.sheet.cancel"])")));
        // QImage is null when the file is missing or cannot be decoded.
        EXPECT_FALSE(QImage(ordersPng).isNull());

        const QString couponsPng = png(QStringLiteral("coupons-") + tag);
        // The coupons page is reached from the shop, and the tap on card 7, the id given above,
        // expands it.
        const Result coupons =
            snapshot(QStringList{"shop", "--out", couponsPng, "--tap", "shop.coupons", "--tap", "coupons.card.7"} + base
                     + variant);
        ASSERT_TRUE(coupons.endedWith(0)) << coupons.out.toStdString() << coupons.err.toStdString();
        const tamsel::Json c = coupons.line();
        EXPECT_EQ(c.at("screen"), "coupons");
        ASSERT_EQ(c.at("coupons").at("usable").size(), 1u);
        EXPECT_EQ(c.at("coupons").at("usable")[0].at("expanded"), true);
        EXPECT_EQ(c.at("coupons").at("chooser").at("plans")[0].at("buttons")[0].at("price"), "¥12.75");

        const QString depositPng = png(QStringLiteral("deposit-") + tag);
        const Result deposit =
            snapshot(QStringList{"deposit", "--out", depositPng, "--tap", "deposit.preset.50"} + base + variant);
        ASSERT_TRUE(deposit.endedWith(0)) << deposit.out.toStdString() << deposit.err.toStdString();
        const tamsel::Json d = deposit.line().at("deposit");
        EXPECT_EQ(d.at("presets").size(), 3u);
        // The presets are the configured 10, 50 and 100, so the tapped 50 is at index 1.
        EXPECT_EQ(d.at("presets")[1].at("selected"), true);
        EXPECT_EQ(d.at("valid"), true);
    }

    // Cancelling: the sheet's cancel, then the red confirm; the reload shows it cancelled.
    const Result cancel =
        snapshot(QStringList{"orders", "--out", png(QStringLiteral("orders-cancel")), "--tap", "orders.order.T100",
                             "--tap", "orders.sheet.cancel", "--tap", "orders.confirm.ok"}
                 + base);
    ASSERT_TRUE(cancel.endedWith(0)) << cancel.out.toStdString() << cancel.err.toStdString();
    // The panel keeps the order cancelled, which is why this run follows the loop that expects it
    // payable.
    EXPECT_EQ(cancel.line().at("orders").at("items")[0].at("status"), 2);

    // The pay button answers even while nothing is chosen.
    const Result invalid = snapshot(QStringList{"deposit", "--out", png(QStringLiteral("deposit-invalid")), "--tap",
                                                "deposit.pay", "--locale", "zh_CN"}
                                    + base);
    ASSERT_TRUE(invalid.endedWith(0)) << invalid.out.toStdString() << invalid.err.toStdString();
    // The locale is fixed in the arguments because the message is compared as Chinese text.
    EXPECT_EQ(invalid.line().at("toast").at("text"), "请输入有效金额");
}

// The page is still asked for as orders, and the line reports order-records for this panel type.
TEST_F(SnapshotTool, OnMetronTheOrdersPageIsTheRecordsPage)
{
    testnet::FakePanelProcess panel(scenario("metron-basic.json"));
    ASSERT_TRUE(panel.url().startsWith("http://127.0.0.1:")) << panel.url().toStdString();
    const QString panelConfig = writePanelConfig(
        panel, R"("panelType": "sspanelMetron", "i18n": {"enabled": true, "supportedLocales": ["zh_CN", "ar"]}, )");
    const QString data = dir.filePath(QStringLiteral("records"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, data));
    const QStringList base{"--data", data, "--config", panelConfig};
    for (const QStringList &variant : kVariants) {
        SCOPED_TRACE(variant.join(u' ').toStdString());
        const Result r = snapshot(QStringList{"orders", "--out", png(QStringLiteral("records-") + variant.join(u'-')),
                                              "--tap", "orderRecords.tab.1"}
                                  + base + variant);
        ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
        const tamsel::Json line = r.line();
        EXPECT_EQ(line.at("screen"), "order-records");
        // One page lies beneath the records page.
        EXPECT_EQ(line.at("depth"), 2);
        EXPECT_EQ(line.at("records").at("tab"), 1);
        ASSERT_EQ(line.at("records").at("items").size(), 1u);
        EXPECT_EQ(line.at("records").at("items")[0].at("amount"), "+¥20.5");
        // The same title is expected in the Arabic runs, so it does not change with the locale.
        EXPECT_EQ(line.at("records").at("items")[0].at("title"), "充值码");
    }
}
