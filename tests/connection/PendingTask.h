#pragma once

#include "util/Clock.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace conntest {

// A task left running on the loop while the test moves a clock; its value once done.
template<typename T>
struct Pending {
    bool done = false;
    std::optional<T> value;
};

template<typename T>
std::shared_ptr<Pending<T>> launch(QCoro::Task<T> task)
{
    auto pending = std::make_shared<Pending<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<Pending<T>> p) -> QCoro::Task<> {
        p->value = co_await std::move(t);
        p->done = true;
    }(std::move(task), pending);
    return pending;
}

// A manual clock that notes the interval of every timer started on it.
class RecordingClock final : public tamsel::Clock {
public:
    QDateTime now() const override { return manual.now(); }
    std::unique_ptr<tamsel::Timer> createTimer() override
    {
        return std::make_unique<RecordingTimer>(manual.createTimer(), intervals);
    }

    tamsel::ManualClock manual;
    std::vector<qint64> intervals;

private:
    class RecordingTimer final : public tamsel::Timer {
    public:
        RecordingTimer(std::unique_ptr<tamsel::Timer> inner, std::vector<qint64> &intervals)
            : m_inner(std::move(inner)), m_intervals(intervals)
        {}
        void start(tamsel::Millis interval, bool repeat, std::function<void()> onTimeout) override
        {
            m_intervals.push_back(interval.count());
            m_inner->start(interval, repeat, std::move(onTimeout));
        }
        void stop() override { m_inner->stop(); }
        bool isActive() const override { return m_inner->isActive(); }

    private:
        std::unique_ptr<tamsel::Timer> m_inner;
        std::vector<qint64> &m_intervals;
    };
};

}  // namespace conntest
