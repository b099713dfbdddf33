/*
 * Formats log messages as single lines and writes them out at once. The level functions go through
 * emitAt(), which compares against the process-wide g_level, while fatal() calls writeLine()
 * directly and so ignores that level. Both ways share formatLine(), which adds the timestamp and
 * quotes the message.
 */
#include "LogSink.h"

#include <QDateTime>

#include <cstdio>

namespace tamsel::standin {

namespace {

LogLevel g_level = LogLevel::Info;

std::string timestamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    std::string text = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
    const int offset = now.offsetFromUtc();
    if (offset == 0) {
        text += 'Z';
    } else {
        // The sign is taken off first, because / and % on a negative offset would give negative
        // parts. An offset of -12600 seconds becomes 210 minutes and prints as -03:30.
        const int minutes = (offset < 0 ? -offset : offset) / 60;
        char zone[16];
        std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
        text += zone;
    }
    return text;
}

// Quoted like a logfmt value, so that one message stays on one line.
std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would
            // otherwise be negative and be escaped as control characters. Byte 0x1b becomes \x1b.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

void writeLine(std::FILE *stream, std::string_view level, std::string_view message)
{
    const std::string line = LogSink::formatLine(level, message) + '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    // Without the flush, lines to a pipe could sit in the stdio buffer and reach the reader late.
    std::fflush(stream);
}

void emitAt(LogLevel level, std::string_view word, std::string_view message)
{
    // Relies on the enumerators running from least to most severe: at Warning, debug and info are
    // dropped, warning and error pass.
    if (g_level != LogLevel::Silent && level >= g_level)
        writeLine(stdout, word, message);
}

}  // namespace

// The match is exact and case-sensitive; other spellings such as "warn" or "INFO" give nullopt.
std::optional<LogLevel> LogSink::parseLevel(std::string_view text)
{
    if (text == "debug")
        return LogLevel::Debug;
    if (text == "info")
        return LogLevel::Info;
    if (text == "warning")
        return LogLevel::Warning;
    if (text == "error")
        return LogLevel::Error;
    if (text == "silent")
        return LogLevel::Silent;
    return std::nullopt;
}

void LogSink::setLevel(LogLevel level)
{
    g_level = level;
}

void LogSink::debug(std::string_view message)
{
    emitAt(LogLevel::Debug, "debug", message);
}

void LogSink::info(std::string_view message)
{
    emitAt(LogLevel::Info, "info", message);
}

void LogSink::warning(std::string_view message)
{
    emitAt(LogLevel::Warning, "warning", message);
}

void LogSink::error(std::string_view message)
{
    emitAt(LogLevel::Error, "error", message);
}

void LogSink::fatal(std::string_view message)
{
    writeLine(stderr, "fatal", message);
}

std::string LogSink::formatLine(std::string_view level, std::string_view message)
{
    return "time=\"" + timestamp() + "\" level=" + std::string(level) + " msg=" + quoted(message);
}

}  // namespace tamsel::standin
