#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace tamsel {

// Where the views' own asynchronous work runs: whatever such a task lets
// escape goes to the zone's handler instead of vanishing with the task.
class GuardedZone {
public:
    using Handler = std::function<void(const QString &error, const QString &stack)>;

    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // Runs the task to its end without anyone awaiting it.
    void run(QCoro::Task<> task);
    void reportError(const QString &error, const QString &stack) const;

private:
    Handler m_handler;
};

}  // namespace tamsel
