#pragma once

#include "screens/main/MainScreenContext.h"
#include "screens/shop/MainTabs.h"
#include "support/CustomerService.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace tamsel {

class FrameNotifier;

// The main screen's state: the tabs and the one visible, the floating bar's
// geometry and its sliding indicator, the jumps into the shop, the watch that
// sends a user who lost the sign-in back to "/login", back twice to exit, and
// the banner of incoming customer-service messages.
class MainState : public QObject, public QQmlParserStatus, public MainTabs {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(QString currentTab READ currentTab NOTIFY currentIndexChanged)
    Q_PROPERTY(QStringList tabs READ tabs NOTIFY tabsChanged)
    Q_PROPERTY(bool shopEnabled READ shopEnabled NOTIFY tabsChanged)
    // The window's width, from the view; the bar follows it.
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY geometryChanged)
    Q_PROPERTY(qreal barWidth READ barWidth NOTIFY geometryChanged)
    Q_PROPERTY(qreal slotWidth READ slotWidth NOTIFY geometryChanged)
    // The indicator's slide from the previous tab, 0 to 1; the view animates it.
    Q_PROPERTY(qreal indicatorProgress READ indicatorProgress WRITE setIndicatorProgress NOTIFY geometryChanged)
    Q_PROPERTY(qreal indicatorX READ indicatorX NOTIFY geometryChanged)
    Q_PROPERTY(bool hasBanner READ hasBanner NOTIFY bannerChanged)
    // The last banner's texts; they stay while it slides away.
    Q_PROPERTY(QString bannerSender READ bannerSender NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY bannerChanged)
    // Grows with every new banner, so that the view slides each one in.
    Q_PROPERTY(int bannerSerial READ bannerSerial NOTIFY bannerChanged)

public:
    static constexpr Millis kBannerTimeout{5000};
    static constexpr Millis kBackWindow{2000};
    static constexpr int kBackToastMs = 2000;

    explicit MainState(QObject *parent = nullptr);
    ~MainState() override;

    void classBegin() override {}
    // Created by QML: starts with the engine's main-screen context.
    void componentComplete() override;
    // Reads the shop switch and starts the two watches; a second call does nothing.
    void start(MainScreenContext &context);

    // The bar: min(400, 0.8 W) wide for three or more items, else min(240, 0.5 W);
    // its items sit 16 in from each end.
    static qreal barWidthFor(int items, qreal windowWidth);
    static qreal slotWidthFor(qreal barWidth, int items);
    // "image" counts as an image, any other type as a file, no type as nothing.
    static QString formatMessage(const CustomerServiceMessage &message, const S &texts);

    int currentIndex() const { return m_currentIndex; }
    QString currentTab() const { return m_tabs.value(m_currentIndex); }
    QStringList tabs() const { return m_tabs; }
    bool shopEnabled() const { return m_shopTabIndex.has_value(); }
    qreal windowWidth() const { return m_windowWidth; }
    void setWindowWidth(qreal width);
    qreal barWidth() const { return barWidthFor(int(m_tabs.size()), m_windowWidth); }
    qreal slotWidth() const { return slotWidthFor(barWidth(), int(m_tabs.size())); }
    qreal indicatorProgress() const { return m_progress; }
    void setIndicatorProgress(qreal progress);
    qreal indicatorX() const;
    bool hasBanner() const { return m_hasBanner; }
    QString bannerSender() const { return m_bannerSender; }
    QString bannerText() const { return m_bannerText; }
    int bannerSerial() const { return m_bannerSerial; }
    bool hasUserEverLoaded() const { return m_hasUserEverLoaded; }

    Q_INVOKABLE void switchTab(int index) override;
    void attachShop(ShopState *shop) override;
    // A tap on the bar.
    Q_INVOKABLE void tapTab(int index);
    Q_INVOKABLE void openResetTraffic();
    Q_INVOKABLE void openShopForPlanId(int planId);
    Q_INVOKABLE void openShopForPlan(const QVariantMap &plan);
    // The back key: the first shows a hint, a second within 2 s closes the application.
    Q_INVOKABLE void requestBack();
    Q_INVOKABLE void dismissBanner();
    // A tap on the banner: it goes and the customer service opens.
    Q_INVOKABLE void openBanner();

    void onNewMessage(const CustomerServiceMessage &message);
    void onUserStateChanged();

    // {"tab", "tabs", "navBar": {"width", "slotWidth", "indicatorX"}, "banner": {"sender", "text"} or null}
    Json toJson() const;

signals:
    void currentIndexChanged();
    void tabsChanged();
    void geometryChanged();
    void bannerChanged();
    // The tab changed: the view slides the indicator from the previous tab.
    void indicatorSlideRequested();
    // A text toast for that long.
    void message(const QString &text, int ms);

private:
    bool jumpIntoShop();
    // After the frame that shows the shop tab, when the tab has its state.
    void afterShopFrame(std::function<void(ShopState &)> call);
    void showBanner(const QString &sender, const QString &text);

    MainScreenContext::Services *m_services = nullptr;
    // None without a window (the holder alone): the shop is then called at once.
    FrameNotifier *m_frames = nullptr;
    QPointer<ShopState> m_shop;
    int m_currentIndex = 0;
    int m_previousIndex = 0;
    qreal m_progress = 1;
    qreal m_windowWidth = 0;
    QStringList m_tabs{QStringLiteral("home"), QStringLiteral("shop"), QStringLiteral("profile")};
    std::optional<int> m_shopTabIndex = 1;
    std::optional<qint64> m_lastBackMs;
    bool m_hasUserEverLoaded = false;
    bool m_hasBanner = false;
    QString m_bannerSender;
    QString m_bannerText;
    int m_bannerSerial = 0;
    std::unique_ptr<Timer> m_bannerTimer;
    QMetaObject::Connection m_userWatch;
    QMetaObject::Connection m_messageWatch;
    Lifetime m_life;
};

}  // namespace tamsel
