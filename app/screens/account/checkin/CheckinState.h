#pragma once

#include "screens/account/checkin/LuckyWheelState.h"
#include "screens/account/checkin/WheelRandom.h"
#include "screens/account/checkin/WheelSegments.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tamsel {

class AppConfigService;
class S;
class UserProvider;

// What the check-in page works through; all outlive it.
struct CheckinDeps {
    UserProvider &user;
    const AppConfigService &config;
    Clock &clock;
    std::function<const S &()> texts;
    // Leaves the page.
    std::function<void()> close;
};

// The check-in page: the normal and the lucky check-in through the user state
// holder, the stake and its unit, the result banner and, for a lucky result,
// the wheel that plays it out. The day's flag and the user are read afresh on
// every change of the user state holder.
class CheckinState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool checkedInToday READ checkedInToday NOTIFY changed)
    Q_PROPERTY(bool normalBusy READ normalBusy NOTIFY changed)
    Q_PROPERTY(bool luckyBusy READ luckyBusy NOTIFY changed)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
    Q_PROPERTY(QString resultMessage READ resultMessageText NOTIFY changed)
    Q_PROPERTY(bool resultSuccess READ resultSuccessFlag NOTIFY changed)
    Q_PROPERTY(bool doneBanner READ doneBanner NOTIFY changed)
    Q_PROPERTY(bool luckyTip READ luckyTip NOTIFY changed)
    Q_PROPERTY(bool luckyCard READ luckyCard NOTIFY changed)
    Q_PROPERTY(bool metronPanel READ metronPanel NOTIFY changed)
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY changed)
    Q_PROPERTY(QString stakeText READ stakeText WRITE setStakeText NOTIFY stakeTextChanged)
    Q_PROPERTY(QString stakeUnit READ stakeUnit NOTIFY changed)
    Q_PROPERTY(QString previousUnit READ previousUnit NOTIFY changed)
    Q_PROPERTY(double highlightX READ highlightX NOTIFY highlightChanged)
    Q_PROPERTY(QString remaining READ remainingText NOTIFY changed)
    Q_PROPERTY(bool showWheel READ showWheel NOTIFY changed)
    Q_PROPERTY(tamsel::LuckyWheelState *wheel READ wheel NOTIFY changed)

public:
    static constexpr double kUnitWidth = 48;
    static constexpr Millis kUnitSlide{150};

    explicit CheckinState(QObject *parent = nullptr);
    ~CheckinState() override;

    void classBegin() override {}
    void componentComplete() override;
    // `seed` replays the wheel's chances; a fresh one without.
    void start(CheckinDeps deps, std::optional<quint64> seed = std::nullopt);

    bool checkedInToday() const;
    bool normalBusy() const { return m_normalBusy; }
    bool luckyBusy() const { return m_luckyBusy; }
    bool hasResult() const { return m_resultMessage.has_value(); }
    const std::optional<QString> &resultMessage() const { return m_resultMessage; }
    const std::optional<bool> &resultSuccess() const { return m_resultSuccess; }
    bool doneBanner() const;
    bool luckyTip() const;
    bool luckyCard() const;
    bool metronPanel() const;
    // Both cards' controls: only before today's check-in and while none runs.
    bool controlsEnabled() const;
    const QString &stakeText() const { return m_stakeText; }
    void setStakeText(const QString &text);
    const QString &stakeUnit() const { return m_stakeUnit; }
    const QString &previousUnit() const { return m_previousUnit; }
    double unitProgress() const { return m_unitProgress; }
    double highlightX() const;
    qint64 remainingBytes() const;
    QString remainingText() const;
    bool showWheel() const { return m_showWheel; }
    LuckyWheelState *wheel() const { return m_wheel; }

    Q_INVOKABLE void normalCheckin();
    Q_INVOKABLE void luckyCheckin();
    Q_INVOKABLE void onUnitChanged(const QString &unit);
    // The header's back: leaves the wheel while it shows, else the page.
    Q_INVOKABLE void back();

    QCoro::Task<> onNormalCheckin();
    QCoro::Task<> onLuckyCheckin();
    // Fills the wheel's labels and the real result's place among them.
    void buildWheelSegments(qint64 wonBytes, double stake);
    const WheelSegments &wheelSegments() const { return m_segments; }

    // What the snapshot tool prints under "checkin".
    Json toJson() const;

signals:
    void changed();
    void stakeTextChanged();
    void highlightChanged();

private:
    const S &texts() const;
    QString resultMessageText() const { return m_resultMessage.value_or(QString()); }
    bool resultSuccessFlag() const { return m_resultSuccess.value_or(false); }
    void showFailure(const QString &message);
    void onUnitFrame();

    std::optional<CheckinDeps> m_deps;
    QMetaObject::Connection m_userWatch;
    std::unique_ptr<WheelRandom> m_random;
    bool m_normalBusy = false;
    bool m_luckyBusy = false;
    std::optional<QString> m_resultMessage;
    std::optional<bool> m_resultSuccess;
    QString m_stakeText;
    QString m_stakeUnit = QStringLiteral("GB");
    QString m_previousUnit = QStringLiteral("GB");
    double m_unitProgress = 0;
    qint64 m_unitStartMs = 0;
    std::unique_ptr<Timer> m_unitTimer;
    bool m_showWheel = false;
    std::optional<qint64> m_wonTraffic;
    QString m_wonMessage;
    WheelSegments m_segments;
    QPointer<LuckyWheelState> m_wheel;
    Lifetime m_life;
};

}  // namespace tamsel
