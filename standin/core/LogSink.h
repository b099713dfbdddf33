#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamsel::standin {

enum class LogLevel { Debug, Info, Warning, Error, Silent };

// Writes the core's log lines: time="<RFC 3339>" level=<level> msg="<text>".
// Ordinary lines go to standard output, one flush per line, because the client
// reads them as they come; fatal lines go to standard error, whatever the level.
class LogSink {
public:
    static std::optional<LogLevel> parseLevel(std::string_view text);
    static void setLevel(LogLevel level);

    static void debug(std::string_view message);
    static void info(std::string_view message);
    static void warning(std::string_view message);
    static void error(std::string_view message);
    static void fatal(std::string_view message);

    // One line without its line break.
    static std::string formatLine(std::string_view level, std::string_view message);
};

}  // namespace tamsel::standin
