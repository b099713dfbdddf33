#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace tamsel {

// Describes the processor for the log banner from the environment, read once.
class CpuInfoCollector {
public:
    explicit CpuInfoCollector(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

    // arch | identifier | cores=n
    QString describe() const;
    // describe(), or a note of why it could not be collected.
    QString summary() const;

    static QString normalizeArch(const QString &arch);

private:
    QString m_archW6432;
    QString m_arch;
    QString m_identifier;
    QString m_cores;
    bool m_hasIdentifier = false;
    bool m_hasCores = false;
};

}  // namespace tamsel
