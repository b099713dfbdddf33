/*
 * Keeps pairs of pid and image name in a JSON file and checks them against the links under /proc.
 * add() takes the full path: it loads the file, keeps the entries whose process still runs the
 * noted image, puts in the new one and saves the whole list. The object holds only the folder, so
 * each load reads the file afresh.
 */
#include "platform/StandinProcessTable.h"

#include "util/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <string>
#include <system_error>

namespace tamsel {
namespace {

QString withoutExe(const QString &image)
{
    if (image.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        return image.chopped(4);
    return image;
}

}  // namespace

StandinProcessTable::StandinProcessTable(QString stateDir) : m_stateDir(std::move(stateDir)) {}

QString StandinProcessTable::filePath() const
{
    return QDir(m_stateDir).filePath(fileName());
}

QList<StandinProcessEntry> StandinProcessTable::load() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto parsed = tryParseJson(file.readAll().toStdString());
    QList<StandinProcessEntry> entries;
    if (!parsed || !parsed->is_array())
        return entries;
    for (const Json &item : *parsed) {
        const Json *pid = member(item, "pid");
        const Json *image = member(item, "image");
        // kill() takes 0 and below for whole process groups: such a pid is never an entry,
        // and so no pid stands for a missing or non-integer one.
        const qint64 pidValue = pid ? asInteger(*pid).value_or(0) : 0;
        // An item with no usable pid or image is skipped and the rest of the list still counts.
        auto imageValue = image ? asText(*image) : std::nullopt;
        if (pidValue > 0 && imageValue)
            entries.append({pidValue, *imageValue});
    }
    return entries;
}

bool StandinProcessTable::save(const QList<StandinProcessEntry> &entries) const
{
    QDir dir(m_stateDir);
    if (!dir.exists()) {
        if (!dir.mkpath(QStringLiteral(".")))
            return false;
        // Only a folder created here gets these permissions; one that already exists keeps its
        // own.
        QFile::setPermissions(m_stateDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    Json list = Json::array();
    for (const auto &e : entries)
        list.push_back(Json{{"pid", e.pid}, {"image", e.image.toStdString()}});
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The temporary file becomes the table: make it private before anything is in it.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // A failed write is remembered by QSaveFile and makes commit() return false, leaving the
    // previous table in place.
    file.write(QByteArray::fromStdString(dumpCompact(list)));
    return file.commit();
}

bool StandinProcessTable::add(const StandinProcessEntry &entry) const
{
    // load() would drop such an entry, so it is refused before anything is written.
    if (entry.pid <= 0)
        return false;
    QList<StandinProcessEntry> entries = current(load());
    // Needed although stale entries are already gone: a live entry with this pid would otherwise
    // appear twice.
    entries.removeIf([&](const StandinProcessEntry &e) { return e.pid == entry.pid; });
    entries.append(entry);
    return save(entries);
}

QList<StandinProcessEntry> StandinProcessTable::current(const QList<StandinProcessEntry> &entries)
{
    QList<StandinProcessEntry> live;
    for (const auto &e : entries) {
        if (sameImage(executableName(e.pid), e.image))
            live.append(e);
    }
    return live;
}

QString StandinProcessTable::executableName(qint64 pid)
{
    std::error_code error;
    // The error_code form reports an ended process, or one whose link may not be read, without
    // throwing.
    const auto link = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error)
        return {};
    QString target = QString::fromStdString(link.string());
    // The link of a program whose file was replaced or removed while it runs.
    const QString deleted = QStringLiteral(" (deleted)");
    // The suffix is cut before the file name is taken: "/opt/app (deleted)" gives "app".
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return QFileInfo(target).fileName();
}

bool StandinProcessTable::sameImage(const QString &a, const QString &b)
{
    // The empty test keeps an ended process, whose name is "", from matching an entry with an
    // empty image. Only the suffix ignores case: "app" matches "app.EXE" but not "App.exe".
    return !a.isEmpty() && withoutExe(a) == withoutExe(b);
}

}  // namespace tamsel
