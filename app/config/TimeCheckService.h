#pragma once

#include "util/Clock.h"
#include "util/Lifetime.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tamsel {

class S;

// What the clock warning shows, every text already in the view's language.
struct ClockWarning {
    QString iconColor;  // #RRGGBB of the warning icon
    QString title;
    QString message;  // how far ahead or behind, in minutes
    QString consequencesHeading;
    QStringList consequences;  // each "• " and the text
    QString closing;           // the grey line under the consequences
    QString acknowledgeText;   // the one button, which closes the dialog

    bool operator==(const ClockWarning &other) const = default;
};

// Where the clock warning appears.
class ClockWarningView {
public:
    virtual ~ClockWarningView() = default;
    virtual bool isMounted() const = 0;
    // The texts of the view's language.
    virtual const S &texts() const = 0;
    // Shows the warning modally (a tap outside does not close it) and returns at once.
    virtual void showClockWarning(const ClockWarning &warning) = 0;
};

// Compares the local clock with the Date headers of public web sites and warns,
// once per run, when it is off by 90 s or more.
class TimeCheckService {
public:
    using UserAgentSource = std::function<QString()>;

    static constexpr Millis kProbeTimeout{5000};
    // Offsets up to this many seconds either way are fine.
    static constexpr qint64 kToleratedOffsetSeconds = 89;
    static inline const QString kIconColor = QStringLiteral("#FF9800");

    // Front pages of well-known sites, tried in this order.
    static QStringList defaultProbeSites();

    TimeCheckService(Clock &clock, UserAgentSource userAgent, QStringList probeSites = defaultProbeSites(),
                     Millis probeTimeout = kProbeTimeout);
    ~TimeCheckService();
    TimeCheckService(const TimeCheckService &) = delete;
    TimeCheckService &operator=(const TimeCheckService &) = delete;

    // Whole seconds, positive when the local clock is ahead; none when no site
    // gave a date. Asks the sites one after another. Never fails.
    QCoro::Task<std::optional<qint64>> measureClockOffset();
    // Measures unless the warning was already given, and shows it on `view` when
    // the clock is off and the view is still mounted. `view` must outlive the
    // call; it is asked whether it is mounted only after the measurement. Never fails.
    QCoro::Task<> checkAndWarn(ClockWarningView &view);
    bool warningShown() const { return m_warningShown; }

    static ClockWarning buildWarningDialog(const S &texts, const QString &direction, qint64 minutes);
    // An HTTP date in any of its three forms (IMF-fixdate, RFC 850, asctime), in UTC.
    static std::optional<QDateTime> parseHttpDate(QStringView text);

private:
    QCoro::Task<std::optional<qint64>> probe(QString site);

    Clock &m_clock;
    UserAgentSource m_userAgent;
    QStringList m_probeSites;
    Millis m_probeTimeout;
    bool m_warningShown = false;
    Lifetime m_life;
};

}  // namespace tamsel
