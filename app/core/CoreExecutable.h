#pragma once

#include "util/Async.h"

#include <QByteArrayView>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace tamsel {

// The processor word ("amd64", "arm64" or "386") for a PROCESSOR_ARCHITECTURE
// value; an empty value counts as unset, which means "AMD64".
QString processorWordFromEnvironment(const QString &processorArchitecture);

// The processor word of this machine: PROCESSOR_ARCHITECTURE when it is set,
// otherwise (off Windows) the architecture Qt reports.
QString currentProcessorWord();

// "windows" on Windows, "linux" everywhere else.
QString currentOsWord();

// The core's file name for a processor word on this platform.
QString coreExecutableName(const QString &word);

// Checks a core file from its first min(length, 512) bytes: the header format must
// be the one of `os` ("pe" for "windows", "elf" for "linux") and built for
// `expectedWord`. A negative length means there is no file. Returns an empty text
// when the file is acceptable, otherwise the reason.
QString checkCoreHeader(QByteArrayView header, qint64 fileLength, const QString &path, const QString &os,
                        const QString &expectedWord);

// The same check on the file itself; throws CoreError when the header cannot be read.
QString checkCoreFile(const QString &path, const QString &os, const QString &expectedWord);

// The core executable shipped beside the application, checked before each start.
class CoreExecutable {
public:
    CoreExecutable(QString executableDir, QString appSupportDir, QString word = currentProcessorWord(),
                   QString os = currentOsWord());

    QString word() const { return m_word; }
    QString path() const;

    // The checked path of the core. Throws CoreError when the file is missing or
    // fails the check. On success it also removes the folder of cores that older
    // versions kept per user, on a later turn of the event loop.
    QString resolveCorePath();

    // Completes when every clean-up started so far has finished.
    QCoro::Task<> cleanupFinished();

private:
    // One legacy clean-up; the CoreExecutable and its waiters share it.
    using CleanupRun = detail::SharedResult<void>;

    void startLegacyCleanup();

    QString m_executableDir;
    QString m_appSupportDir;
    QString m_word;
    QString m_os;
    std::vector<std::shared_ptr<CleanupRun>> m_cleanups;
};

}  // namespace tamsel
