#pragma once

#include <QList>
#include <QString>

namespace tamsel {

struct StandinProcessEntry {
    qint64 pid = 0;
    QString image;

    bool operator==(const StandinProcessEntry &) const = default;
};

// The processes this installation started, as the Windows programs' stand-ins
// see them: a JSON list of {"pid", "image"} in "processes.json" of the state folder.
// Shared by the application (which notes its children) and the taskkill stand-in.
class StandinProcessTable {
public:
    explicit StandinProcessTable(QString stateDir);

    static QString fileName() { return QStringLiteral("processes.json"); }
    QString filePath() const;

    // A missing or unreadable file is an empty table.
    QList<StandinProcessEntry> load() const;
    // Atomic, owner-only; creates the state folder (owner-only) when missing.
    bool save(const QList<StandinProcessEntry> &entries) const;

    // Adds the entry (replacing one with the same pid) and drops stale ones.
    bool add(const StandinProcessEntry &entry) const;

    // Entries whose process still runs the image they were noted with; a pid
    // that ended, or was reused by another program, is no longer ours.
    static QList<StandinProcessEntry> current(const QList<StandinProcessEntry> &entries);

    // The file name of the program `pid` runs ("" when it ended or cannot be read).
    static QString executableName(qint64 pid);
    // Image names compare without a trailing ".exe" (any case), as Windows writes them.
    static bool sameImage(const QString &a, const QString &b);

private:
    QString m_stateDir;
};

}  // namespace tamsel
