#pragma once

#include "net/v2board/CheckinResult.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tamsel {

class Clock;
class SecureStorage;
class UserApi;

// The daily check-in: a second one the same local day is answered here, one
// request at a time, the user refreshed afterwards.
class CheckinService {
public:
    static inline const QString kLastCheckinDateKey = QStringLiteral("last_checkin_date");
    using Refresh = std::function<QCoro::Task<>()>;

    CheckinService(UserApi &userApi, SecureStorage &storage, const Clock &clock);

    QCoro::Task<> loadCheckinState();
    // Absent when switched off or while another check-in is in flight.
    QCoro::Task<std::optional<CheckinResult>> normalCheckin(bool enabled, Refresh refresh);
    QCoro::Task<std::optional<CheckinResult>> luckyCheckin(bool enabled, Refresh refresh, QString unit, double value);

    // The answered date is today's, looked at on every call.
    bool hasCheckedInToday() const;
    bool isCheckingIn() const { return m_checkingIn; }
    // The sign-out forgets the day.
    void resetCheckedInToday() { m_checkedDate.reset(); }
    // The panel says the user cannot check in again today (kept for this run only).
    void markCheckedInToday();
    QCoro::Task<> saveCheckinState();

private:
    QCoro::Task<std::optional<CheckinResult>> run(bool enabled, Refresh refresh, bool lucky, QString unit,
                                                  double value);

    UserApi &m_userApi;
    SecureStorage &m_storage;
    const Clock &m_clock;
    std::optional<QString> m_checkedDate;
    bool m_checkingIn = false;
};

}  // namespace tamsel
