#pragma once

#include "cli/CliCommand.h"
#include "util/Log.h"

namespace tamsel::cli {

// Log lines go to standard error while it lives.
class LogToStandardError {
public:
    LogToStandardError() : m_previous(setLogFunction([](const QString &line) { writeErr(line + QLatin1Char('\n')); }))
    {}
    ~LogToStandardError() { setLogFunction(m_previous); }
    LogToStandardError(const LogToStandardError &) = delete;
    LogToStandardError &operator=(const LogToStandardError &) = delete;

private:
    LogFunction m_previous;
};

}  // namespace tamsel::cli
