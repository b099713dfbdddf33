#pragma once

#include "SnapshotOptions.h"

#include <QStringList>

namespace tamsel::snapshot {

// One snapshot: the real root view with the real providers over a temporary
// store, the page opened as the app opens it, the steps, the grab and the
// JSON line. Exit codes: 0 done, 1 a QML warning or a failed grab, 2 an
// argument the page cannot use.
class SnapshotRun {
public:
    explicit SnapshotRun(Options options) : m_options(std::move(options)) {}
    int run();

    // Every warning printed while the views load and run.
    static QStringList &warnings();

private:
    Options m_options;
};

}  // namespace tamsel::snapshot
