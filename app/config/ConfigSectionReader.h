#pragma once

#include <QString>
#include <QStringList>

#include <type_traits>
#include <utility>

namespace tamsel {

// Reads one section at a time so that one bad section never spoils the rest:
// a section reader that throws anything gives the section's default, and its
// key joins the failed keys in reading order. Logs nothing; the loader does.
class ConfigSectionReader {
public:
    template<typename Read, typename T>
    T read(const QString &failureKey, Read &&readSection, T fallback)
    {
        try {
            return std::forward<Read>(readSection)();
        } catch (...) {
            m_failedFields.append(failureKey);
            return fallback;
        }
    }

    // For the source fields, whose default is absent.
    template<typename Read>
    std::invoke_result_t<Read> read(const QString &failureKey, Read &&readSource)
    {
        return read(failureKey, std::forward<Read>(readSource), std::invoke_result_t<Read>{});
    }

    QStringList failedFields() const { return m_failedFields; }

private:
    QStringList m_failedFields;
};

}  // namespace tamsel
