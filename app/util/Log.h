#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace tamsel {

using LogFunction = std::function<void(const QString &)>;

// The one process-wide log function. It discards everything until something
// (the file log, a test) installs a function of its own.
void appLog(const QString &text);

// Replaces the log function and returns the previous one; an empty function discards.
LogFunction setLogFunction(LogFunction fn);

// Records every logged line while it lives, then puts the previous function back.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &fragment) const;
    int count(const QString &fragment) const;
    void clear();

private:
    struct Shared {
        mutable std::mutex mutex;
        QStringList lines;
    };
    std::shared_ptr<Shared> m_shared;
    LogFunction m_previous;
};

}  // namespace tamsel
