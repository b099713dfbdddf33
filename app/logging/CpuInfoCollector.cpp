/*
 * Copies a few Windows environment variables at construction and formats them into one line on
 * request, so later changes to the environment have no effect. With none of them set the line
 * reads "unknown | unknown | cores=?".
 */
#include "logging/CpuInfoCollector.h"

#include "util/Text.h"

#include <exception>

namespace tamsel {

CpuInfoCollector::CpuInfoCollector(const QProcessEnvironment &env)
    : m_archW6432(env.value(QStringLiteral("PROCESSOR_ARCHITEW6432"))),
      m_arch(env.value(QStringLiteral("PROCESSOR_ARCHITECTURE"))),
      m_identifier(env.value(QStringLiteral("PROCESSOR_IDENTIFIER"))),
      m_cores(env.value(QStringLiteral("NUMBER_OF_PROCESSORS"))),
      m_hasIdentifier(env.contains(QStringLiteral("PROCESSOR_IDENTIFIER"))),
      m_hasCores(env.contains(QStringLiteral("NUMBER_OF_PROCESSORS")))
{}

// Matching ignores case. X86 is the one name that changes beyond its case, to 386; an unlisted
// name is returned in lower case, and an empty one gives "unknown".
QString CpuInfoCollector::normalizeArch(const QString &arch)
{
    const QString upper = arch.toUpper();
    if (upper.isEmpty())
        return QStringLiteral("unknown");
    if (upper == QLatin1String("AMD64"))
        return QStringLiteral("amd64");
    if (upper == QLatin1String("ARM64"))
        return QStringLiteral("arm64");
    if (upper == QLatin1String("X86"))
        return QStringLiteral("386");
    if (upper == QLatin1String("IA64"))
        return QStringLiteral("ia64");
    if (upper == QLatin1String("ARM"))
        return QStringLiteral("arm");
    return upper.toLower();
}

QString CpuInfoCollector::describe() const
{
    // A 32-bit process on a 64-bit system sees the real architecture only here.
    const QString arch = normalizeArch(m_archW6432.isEmpty() ? m_arch : m_archW6432);
    // The flags separate unset from empty: a variable that is set but empty prints as empty text,
    // while the architecture treats both cases alike.
    return arch + QStringLiteral(" | ") + (m_hasIdentifier ? m_identifier : QStringLiteral("unknown"))
           + QStringLiteral(" | cores=") + (m_hasCores ? m_cores : QStringLiteral("?"));
}

QString CpuInfoCollector::summary() const
{
    try {
        return describe();
    } catch (const std::exception &e) {
        return QStringLiteral("unknown (collect failed: ") + errorText(e) + QLatin1Char(')');
    }
}

}  // namespace tamsel
