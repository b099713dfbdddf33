#pragma once

#include "SnapshotOptions.h"

#include <QStringList>

namespace tamsel::snapshot {

// One snapshot: the application's own composition root over the data folder,
// the page reached as a person reaches it, the steps, the grab and the JSON
// line. Exit codes: 0 done; 1 a failed step, a failed grab or a QML warning
// (the line still printed, with "error"); 2 bad arguments.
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
