/*
 * Holds the state behind the update dialog, from the offer through download and installation to
 * the application's exit. The normal path is info, downloading, downloaded, readyToInstall,
 * installing; a failed download or installation leads to error, from where a new download can
 * start. Title, hint, buttons and flags are not stored but worked out from m_status when asked,
 * and changed() tells the view to ask again. The tap methods start the coroutines without waiting,
 * and toJson() gives the whole state at once.
 */
#include "desktop/UpdateDialogState.h"

#include "desktop/UpdateManager.h"
#include "l10n/S.h"
#include "util/Async.h"

#include <algorithm>
#include <cmath>

namespace tamsel {

// There is no default case, so a compiler that checks enum switches can point out a status added
// later. The empty string is for values outside the enum.
QString valueName(UpdateStatus status)
{
    switch (status) {
    case UpdateStatus::info:
        return QStringLiteral("info");
    case UpdateStatus::downloading:
        return QStringLiteral("downloading");
    case UpdateStatus::downloaded:
        return QStringLiteral("downloaded");
    case UpdateStatus::readyToInstall:
        return QStringLiteral("readyToInstall");
    case UpdateStatus::installing:
        return QStringLiteral("installing");
    case UpdateStatus::error:
        return QStringLiteral("error");
    }
    return {};
}

// The notes are read from m_offer, because offer has been moved from by then. Members are
// initialised in the order of their declaration, so m_offer must stay declared before m_notes.
UpdateDialogState::UpdateDialogState(UpdateDialogDeps deps, UpdateOffer offer, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_offer(std::move(offer)), m_notes(noteLines(m_offer.releaseNotes))
{}

// A download or installation may still be under way. Its coroutine and its progress callback hold
// watches and stop when they find this life ended.
UpdateDialogState::~UpdateDialogState()
{
    m_life.end();
}

// Blank lines are dropped and do not count towards kMaxNotes. Trimming also removes the carriage
// return of Windows line ends: "a\r\n\r\n b" gives "a" and "b" if the limit allows two.
QStringList UpdateDialogState::noteLines(const QString &releaseNotes)
{
    QStringList lines;
    for (const QString &line : releaseNotes.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        lines.append(trimmed);
        if (lines.size() == kMaxNotes)
            break;
    }
    return lines;
}

// Rounds down, so 100% appears only when the progress is complete: 0.999 gives 99%. Values outside
// the range are pulled in first, so 1.7 gives 100% and -0.2 gives 0%.
QString UpdateDialogState::percentText(double progress)
{
    const double clamped = std::clamp(progress, 0.0, 1.0);
    return QString::number(int(std::floor(clamped * 100))) + QStringLiteral("%");
}

QString UpdateDialogState::title() const
{
    switch (m_status) {
    case UpdateStatus::info:
        return m_offer.isMandatory ? texts().importantUpdate() : texts().newVersionAvailable();
    case UpdateStatus::downloading:
        return texts().downloading();
    case UpdateStatus::downloaded:
    case UpdateStatus::installing:
        return texts().preparingToInstall();
    case UpdateStatus::readyToInstall:
        return texts().downloadComplete();
    case UpdateStatus::error:
        return texts().updateFailed();
    }
    return {};
}

QString UpdateDialogState::chip() const
{
    return m_status == UpdateStatus::info ? QStringLiteral("v") + m_offer.latestVersion : QString();
}

// Empty means that no ring is shown, which differs from a ring at "0%".
std::optional<QString> UpdateDialogState::ring() const
{
    if (m_status != UpdateStatus::downloading)
        return std::nullopt;
    return percentText(m_progress);
}

QString UpdateDialogState::hint() const
{
    switch (m_status) {
    case UpdateStatus::downloading:
        return texts().updateDownloadingHint();
    case UpdateStatus::downloaded:
    case UpdateStatus::installing:
        return texts().updateInstallingHint();
    case UpdateStatus::readyToInstall:
        return texts().updateInstallHint();
    default:
        return {};
    }
}

// Expects forward slashes, as Qt writes paths: "C:/tmp/a.exe" gives "a.exe", while a path with
// backslashes comes back whole. An empty name makes readyText() use the general word for the
// package.
QString UpdateDialogState::fileName() const
{
    if (!m_path)
        return {};
    return m_path->section(u'/', -1);
}

QString UpdateDialogState::readyText() const
{
    if (m_status != UpdateStatus::readyToInstall)
        return {};
    const QString name = fileName();
    return texts().updateSavedAs(name.isEmpty() ? texts().installPackage() : name);
}

QString UpdateDialogState::errorText() const
{
    if (m_status != UpdateStatus::error)
        return {};
    return m_errorText.value_or(texts().updateFailed());
}

// A mandatory offer can be dismissed only after a failure, another one also before its download.
// close() does not ask this, so the view has to respect it.
bool UpdateDialogState::canDismiss() const
{
    if (m_offer.isMandatory)
        return m_status == UpdateStatus::error;
    return m_status == UpdateStatus::info || m_status == UpdateStatus::error;
}

// The states in which work is running have no buttons. In error, update.download is the retry,
// which startDownload() accepts from there. A mandatory offer lacks update.later.
QStringList UpdateDialogState::actions() const
{
    switch (m_status) {
    case UpdateStatus::info:
        return canDismiss() ? QStringList{QStringLiteral("update.later"), QStringLiteral("update.download")}
                            : QStringList{QStringLiteral("update.download")};
    case UpdateStatus::error:
        return {QStringLiteral("update.close"), QStringLiteral("update.download")};
    case UpdateStatus::readyToInstall:
        return {QStringLiteral("update.install"), QStringLiteral("update.reveal"), QStringLiteral("update.close")};
    default:
        return {};
    }
}

QString UpdateDialogState::statusIcon() const
{
    return m_status == UpdateStatus::readyToInstall ? QStringLiteral("e15a") : QString();
}

// For the steps without a measurable progress. The ring belongs to downloading alone, so the two
// are never shown together.
bool UpdateDialogState::spinning() const
{
    return m_status == UpdateStatus::downloaded || m_status == UpdateStatus::installing;
}

QString UpdateDialogState::actionIcon(const QString &action)
{
    if (action == QLatin1String("update.install"))
        return QStringLiteral("e243");
    if (action == QLatin1String("update.reveal"))
        return QStringLiteral("e2a4");
    return {};
}

// Also called for each accepted progress report, with the status unchanged, so m_progress must be
// set before. The trail takes a percentage only when it differs from the last: 0.101, 0.109 and
// 0.115 add "10%" and "11%". It is not emptied for a retry, whose steps follow those of the first
// attempt.
void UpdateDialogState::setStatus(UpdateStatus status)
{
    m_status = status;
    if (const auto text = ring(); text && (m_ringTrail.isEmpty() || m_ringTrail.last() != *text))
        m_ringTrail.append(*text);
    emit changed();
}

// Starts only from info or error, so a second tap during a download does nothing. What the last
// attempt left is cleared before setStatus(), because the view reads the state as soon as
// changed() is emitted.
QCoro::Task<> UpdateDialogState::startDownload()
{
    if (!m_open || (m_status != UpdateStatus::info && m_status != UpdateStatus::error))
        co_return;
    m_progress = 0;
    m_path.reset();
    m_errorText.reset();
    m_verified.clear();
    m_refused.clear();
    setStatus(UpdateStatus::downloading);
    const Lifetime::Watch watch = m_life.watch();
    // A named callback: g++ 12 destroys a temporary lambda inside a co_await expression twice.
    UpdateManager::Progress onProgress = [this, watch](double p) {
        // A late report must not pull the dialog back to downloading after it has moved on, nor
        // touch an object that is gone. The watch is tested first because the other two conditions
        // read members.
        if (!watch.alive() || !m_open || m_status != UpdateStatus::downloading)
            return;
        m_progress = p;
        setStatus(UpdateStatus::downloading);
    };
    const UpdateDownload got = co_await m_deps.manager.downloadUpdate(m_offer.downloadUrl, std::move(onProgress));
    // If the dialog was closed during the download, the result is dropped and neither path nor
    // error is recorded.
    if (!watch.alive() || !m_open)
        co_return;
    // No path means failure, and refused names the check that turned the file down. An empty or
    // unknown name gets the general request to try again.
    if (!got.path) {
        m_refused = got.refused;
        const S &s = texts();
        if (got.refused == QLatin1String("digest"))
            m_errorText = s.updateRefusedDigest();
        else if (got.refused == QLatin1String("scheme"))
            m_errorText = s.updateRefusedScheme();
        else if (got.refused == QLatin1String("length"))
            m_errorText = s.updateRefusedLength();
        else if (got.refused == QLatin1String("pe"))
            m_errorText = s.updateRefusedPe();
        else if (got.refused == QLatin1String("signature"))
            m_errorText = s.updateRefusedSignature();
        else
            m_errorText = s.downloadFailedPleaseRetry();
        setStatus(UpdateStatus::error);
        co_return;
    }
    m_path = got.path;
    m_verified = got.verified;
    // Directly connected slots run before this call returns, and one of them may close the dialog.
    // That is why m_open is looked at again before the next status.
    setStatus(UpdateStatus::downloaded);
    // The file is checked already; nothing waits between the two.
    if (m_path && m_open)
        setStatus(UpdateStatus::readyToInstall);
}

QCoro::Task<> UpdateDialogState::reveal()
{
    if (m_path)
        co_await m_deps.manager.revealInExplorer(*m_path);
}

// Moving to installing before the wait makes a second tap fail the status check. Afterwards only
// the watch is tested, not m_open: once the installer has started, the application exits even if
// the dialog was closed meanwhile.
QCoro::Task<> UpdateDialogState::installAndExit()
{
    if (!m_path || m_status != UpdateStatus::readyToInstall)
        co_return;
    setStatus(UpdateStatus::installing);
    const Lifetime::Watch watch = m_life.watch();
    const bool started = co_await m_deps.manager.installUpdate(*m_path);
    if (!watch.alive())
        co_return;
    if (!started) {
        // The application goes on: leaving now would strand the system proxy on a dead port.
        m_errorText = texts().updateInstallFailed();
        // From error the only way on is a new download; startDownload() then forgets the present
        // file.
        setStatus(UpdateStatus::error);
        co_return;
    }
    // Both flags are set and announced before the exit is requested, so the view can still read
    // them.
    m_exited = true;
    m_result = true;
    emit changed();
    co_await m_deps.requestExit();
}

// The three tap methods serve click handlers, which cannot await. The conditions are checked in
// the coroutines, so a tap at the wrong moment has no effect.
void UpdateDialogState::tapDownload()
{
    runDetached(startDownload(), QStringLiteral("[UpdateDialog] download failed: "));
}

void UpdateDialogState::tapReveal()
{
    runDetached(reveal(), QStringLiteral("[UpdateDialog] reveal failed: "));
}

void UpdateDialogState::tapInstall()
{
    runDetached(installAndExit(), QStringLiteral("[UpdateDialog] install failed: "));
}

// The result is set before markClosed(), whose changed() lets the view read it. closeRequested()
// comes last, when the state is closed already. A second call does nothing.
void UpdateDialogState::close()
{
    if (!m_open)
        return;
    m_result = false;
    markClosed();
    emit closeRequested();
}

// For a dialog that is closing anyway: it leaves m_result alone and asks for no closing. A running
// download is not stopped; its reports and result are ignored from here on.
void UpdateDialogState::markClosed()
{
    if (!m_open)
        return;
    m_open = false;
    emit changed();
}

// Most optional texts become null when empty, so a reader can tell nothing from a text; status and
// title are always strings. Each listed action has a key in actionIcons, with null when it has no
// icon.
Json UpdateDialogState::toJson() const
{
    Json notes = Json::array();
    for (const QString &n : m_notes)
        notes.push_back(n.toStdString());
    Json actionList = Json::array();
    Json actionIcons = Json::object();
    for (const QString &a : actions()) {
        actionList.push_back(a.toStdString());
        const QString icon = actionIcon(a);
        actionIcons[a.toStdString()] = icon.isEmpty() ? Json(nullptr) : Json(icon.toStdString());
    }
    Json trail = Json::array();
    for (const QString &r : m_ringTrail)
        trail.push_back(r.toStdString());
    const auto orNull = [](const QString &s) { return s.isEmpty() ? Json(nullptr) : Json(s.toStdString()); };
    const std::optional<QString> ringNow = ring();
    Json j = Json::object();
    j["open"] = m_open;
    j["status"] = statusName().toStdString();
    j["title"] = title().toStdString();
    j["chip"] = orNull(chip());
    j["notes"] = notes;
    j["ring"] = ringNow ? Json(ringNow->toStdString()) : Json(nullptr);
    j["ringTrail"] = trail;
    j["canDismiss"] = canDismiss();
    j["actions"] = actionList;
    j["actionIcons"] = actionIcons;
    j["icon"] = orNull(statusIcon());
    j["spinner"] = spinning();
    j["fileName"] = orNull(fileName());
    j["path"] = m_path ? Json(m_path->toStdString()) : Json(nullptr);
    j["verified"] = orNull(m_verified);
    j["refused"] = orNull(m_refused);
    j["error"] = orNull(errorText());
    j["result"] = m_result;
    j["exited"] = m_exited;
    return j;
}

}  // namespace tamsel
