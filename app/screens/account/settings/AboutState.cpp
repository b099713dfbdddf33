/*
 * Runs the about page: it reads the app, core and geodata versions, updates the geodata, checks
 * for a new release and exports the log to a chosen file. start must come first, since it stores
 * the dependencies that the coroutines use unchecked; the tap methods do nothing before it. Each
 * flow takes a lifetime watch before it suspends and checks it on resuming, because the page may
 * be gone by then. Results land in members, and the changed signal tells the view to read them
 * again.
 */
#include "screens/account/settings/AboutState.h"

#include "core/GeodataService.h"
#include "l10n/S.h"
#include "logging/LogService.h"
#include "platform/SaveFileDialog.h"
#include "screens/account/settings/CoreVersionState.h"
#include "screens/account/settings/SettingsPagesContext.h"
#include "shell/UiHost.h"
#include "util/Async.h"
#include "util/Log.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace tamsel {

AboutState::AboutState(QObject *parent) : QObject(parent) {}

AboutState::~AboutState()
{
    // Marks the object as gone, so that flows still suspended stop at their watch check and leave
    // the members alone.
    m_life.end();
}

void AboutState::componentComplete()
{
    SettingsPagesContext *context = SettingsPagesContext::of(qmlEngine(this));
    // Without a context the page stays empty: m_deps remains unset and the getters fall back to
    // blank values.
    if (!context || !context->about)
        return;
    start(*context->about);
}

void AboutState::start(AboutDeps deps)
{
    // Must precede the rest: the core state is built from these values and the loads below
    // dereference them.
    m_deps.emplace(std::move(deps));
    m_core = std::make_unique<CoreVersionState>(m_deps->controllerPort, m_deps->controllerSecret);
    connect(m_core.get(), &CoreVersionState::changed, this, &AboutState::changed);
    emit changed();
    // The three loads are independent, and start waits for none of them.
    runDetached(loadAppVersion(), QStringLiteral("[AboutScreen] 读取版本失败: "));
    runDetached(loadGeodataInfo(), QStringLiteral("[AboutScreen] 读取地理数据失败: "));
    runDetached(m_core->loadCoreVersion(), QStringLiteral("[CoreVersionCard] 读取内核版本失败: "));
}

const S &AboutState::texts() const
{
    // Needs m_deps to be set; geoLine tests that before calling.
    return m_deps->texts();
}

QString AboutState::percentText(double fraction)
{
    // Out-of-range progress is held to the ends: 0.426 gives "43%", 1.2 gives "100%".
    return QString::number(std::lround(std::clamp(fraction, 0.0, 1.0) * 100)) + QStringLiteral("%");
}

QString AboutState::exportName(const QString &logName)
{
    QString base = logName;
    // "core.log" becomes "core_export.txt"; a name without that ending just gets the suffix.
    if (base.endsWith(QStringLiteral(".log")))
        base.chop(4);
    return base + QStringLiteral("_export.txt");
}

QString AboutState::withTxt(const QString &path)
{
    // "a.TXT" is kept, while "a.log" becomes "a.log.txt".
    return path.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".txt");
}

QString AboutState::geoLine() const
{
    if (m_geodataText)
        return *m_geodataText;
    return m_deps ? texts().noGeodataFile() : QString();
}

bool AboutState::exportCard() const
{
    return m_deps && m_deps->enableFileLog && m_deps->logs.isEnabled();
}

bool AboutState::exportEnabled() const
{
    // Stricter than exportCard: the card can be visible while its button is disabled, during an
    // export or when there is no log directory.
    return exportCard() && m_deps->logs.logDirectoryPath().has_value() && !m_exportingLogs;
}

int AboutState::year() const
{
    return QDate::currentDate().year();
}

int AboutState::inFlight() const
{
    return m_core ? m_core->inFlight() : 0;
}

void AboutState::setGeodataText(std::optional<QString> text)
{
    // Stored before geoLine is called, which reads it; an empty value shows as the "no file" text.
    m_geodataText = std::move(text);
    const QString shown = geoLine();
    // Repeats in a row are recorded once: "10%", "10%", "11%" leaves two entries.
    if (m_geoTrail.isEmpty() || m_geoTrail.last() != shown)
        m_geoTrail.append(shown);
    emit changed();
}

QCoro::Task<> AboutState::loadAppVersion()
{
    // The watch is a local of the coroutine, so it can still be asked after the page is destroyed.
    const Lifetime::Watch watch = m_life.watch();
    const QString version = co_await m_deps->appVersion();
    if (!watch.alive())
        co_return;
    m_appVersion = version;
    emit changed();
}

QCoro::Task<> AboutState::loadGeodataInfo()
{
    const Lifetime::Watch watch = m_life.watch();
    const QVariantMap info = co_await m_deps->geodata.fileInfo();
    if (!watch.alive())
        co_return;
    const QVariantMap mmdb = info.value(QStringLiteral("mmdb")).toMap();
    // A missing "mmdb" entry yields an empty map, which reads as a file that does not exist.
    if (mmdb.value(QStringLiteral("exists")).toBool())
        setGeodataText(mmdb.value(QStringLiteral("modifiedDisplay")).toString() + QStringLiteral("  ")
                       + mmdb.value(QStringLiteral("sizeDisplay")).toString());
    else
        setGeodataText(std::nullopt);
}

QCoro::Task<> AboutState::updateGeodata()
{
    // A second tap during an update ends here, so two updates never run together for this page.
    if (m_geodataUpdating)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    m_geodataUpdating = true;
    setGeodataText(kBusyGeoLine);
    // Clears the busy flag however the coroutine ends, by return or exception, unless the page has
    // gone.
    struct Done {
        AboutState *self;
        Lifetime::Watch watch;
        ~Done()
        {
            if (watch.alive()) {
                self->m_geodataUpdating = false;
                emit self->changed();
            }
        }
    } done{this, watch};
    // Named: g++ 12 destroys a temporary lambda inside a co_await expression twice.
    GeodataService::Progress onProgress = [this, watch](double fraction) {
        // Progress may be reported after the page is destroyed, so the callback checks its own
        // copy of the watch.
        if (watch.alive())
            setGeodataText(percentText(fraction));
    };
    const bool ok = co_await m_deps->geodata.updateGeoIp(std::move(onProgress));
    if (!watch.alive())
        co_return;
    m_deps->ui.showText(ok ? texts().geodataUpdated() : texts().updateFailed());
    // Runs after a failure too, replacing the last percentage with the details of the file now
    // present. The busy flag stays set until this has finished.
    co_await loadGeodataInfo();
}

QCoro::Task<> AboutState::checkForUpdate()
{
    if (m_checkingUpdate)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    m_checkingUpdate = true;
    // Drops the previous offer, so that a failed check does not leave an old one showing.
    m_offer.reset();
    emit changed();
    std::optional<UpdateOffer> offer;
    try {
        offer = co_await m_deps->update.checkForUpdate();
    } catch (const std::exception &error) {
        // Logging uses nothing of the page and happens even when it is gone; the flag and the
        // message need it alive.
        appLog(QStringLiteral("[AboutScreen] 检查更新失败: ") + QString::fromUtf8(error.what()));
        if (watch.alive()) {
            m_checkingUpdate = false;
            emit changed();
            m_deps->ui.showText(texts().operationFailedPleaseRetry());
        }
        // Leaves m_updateChecked as it was: only a completed check sets it.
        co_return;
    }
    if (!watch.alive())
        co_return;
    m_offer = offer;
    // Cleared before the dialog is awaited, so the page does not look busy while the dialog is
    // open.
    m_checkingUpdate = false;
    m_updateChecked = true;
    emit changed();
    if (!offer) {
        m_deps->ui.showText(texts().alreadyUpToDate());
        co_return;
    }
    // Passes the coroutine's own offer, which a newer check resetting m_offer cannot clear.
    co_await m_deps->showUpdateDialog(*offer);
}

QCoro::Task<> AboutState::exportLogs()
{
    // Checked again at the time of the export, because logging may have been switched off since
    // the button was drawn.
    if (!m_deps->enableFileLog || !m_deps->logs.isEnabled()) {
        m_deps->ui.showText(texts().fileLoggingOff());
        co_return;
    }
    if (m_exportingLogs)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    m_exportingLogs = true;
    emit changed();
    // Covers the early returns inside the try block as well as the error path, so the button is
    // enabled again after each outcome.
    struct Done {
        AboutState *self;
        Lifetime::Watch watch;
        ~Done()
        {
            if (watch.alive()) {
                self->m_exportingLogs = false;
                emit self->changed();
            }
        }
    } done{this, watch};
    // Whatever goes wrong on the way is the person's failed export, told with its error.
    QString error;
    try {
        const std::optional<LogFileContent> log = m_deps->logs.currentLogFile();
        if (!log || log->bytes.isEmpty()) {
            m_deps->ui.showText(texts().noLogFileAvailable());
            co_return;
        }
        const std::optional<QByteArray> content = m_deps->logs.buildExportBytes(log->bytes);
        // Empty output is treated like a failed conversion, so no empty file is offered for
        // saving.
        if (!content || content->isEmpty()) {
            m_deps->ui.showText(texts().exportFailed(QStringLiteral("decode error")));
            co_return;
        }
        // getSaveLocation reports its own dialog errors, cancellation and write result; only
        // exceptions reach the handler below.
        co_await getSaveLocation(*content, exportName(log->name));
        co_return;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    appLog(QStringLiteral("[AboutScreen] 导出日志失败: ") + error);
    if (watch.alive())
        m_deps->ui.showText(texts().exportFailed(error));
}

QString AboutState::saveFolder() const
{
    const QString downloads = m_deps->downloadsFolder ? m_deps->downloadsFolder() : QString();
    // A configured folder that is not a directory gives an empty result and does not lead on to
    // the profile folder.
    if (!downloads.isEmpty())
        return QFileInfo(downloads).isDir() ? downloads : QString();
    const QString profile = qEnvironmentVariable("USERPROFILE");
    if (profile.isEmpty())
        return {};
    const QString fallback = QDir(profile).filePath(QStringLiteral("Downloads"));
    return QFileInfo(fallback).isDir() ? fallback : QString();
}

QCoro::Task<> AboutState::getSaveLocation(QByteArray content, QString suggestedName)
{
    const Lifetime::Watch watch = m_life.watch();
    const S &s = texts();
    // Recorded before the dialog opens, so the proposed name and folder are known even if it is
    // cancelled.
    m_suggestedName = suggestedName;
    m_saveFolder = saveFolder();
    emit changed();
    SaveFileRequest request;
    request.folder = m_saveFolder;
    request.suggestedName = suggestedName;
    request.confirmText = s.save();
    request.filterLabel = s.textFiles();
    request.extension = QStringLiteral("txt");
    const SaveFileChoice choice = co_await m_deps->saveDialog.choose(std::move(request));
    if (!watch.alive())
        co_return;
    // The error is tested before the path, since a failed dialog must not be reported as
    // cancelled.
    if (!choice.error.isEmpty()) {
        appLog(QStringLiteral("[AboutScreen] getSaveLocation failed: ") + choice.error);
        m_deps->ui.showText(texts().exportFailed(choice.error));
        co_return;
    }
    if (!choice.path) {
        m_deps->ui.showText(texts().cancelledMessage());
        co_return;
    }
    const QString path = withTxt(*choice.path);
    // A failed write leaves an older file of that name as it was.
    QSaveFile file(path);
    // The steps stop at the first failure. A short write never reaches commit, which is what puts
    // the new content under the final name.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
    if (!written) {
        m_deps->ui.showText(texts().exportFailed(file.errorString()));
        co_return;
    }
    // Set only after the commit, so it names a file that was really written.
    m_savedTo = path;
    emit changed();
    m_deps->ui.showText(texts().logsExported());
}

void AboutState::tapCheckUpdate()
{
    if (m_deps)
        runDetached(checkForUpdate(), QStringLiteral("[AboutScreen] 检查更新失败: "));
}

void AboutState::tapUpdateGeodata()
{
    if (m_deps)
        runDetached(updateGeodata(), QStringLiteral("[AboutScreen] 更新地理数据失败: "));
}

void AboutState::tapExportLogs()
{
    if (m_deps)
        runDetached(exportLogs(), QStringLiteral("[AboutScreen] 导出日志失败: "));
}

Json AboutState::toJson() const
{
    // Empty texts become null, which sets a value not yet loaded apart from a real one.
    const auto text = [](const QString &v) { return v.isEmpty() ? Json(nullptr) : Json(v.toStdString()); };
    Json trail = Json::array();
    for (const QString &line : m_geoTrail)
        trail.push_back(line.toStdString());
    // Works before start too: the core version is then null and the export card false.
    return Json{{"appVersion", text(m_appVersion)},
                {"coreVersion", text(m_core ? m_core->version() : QString())},
                {"updateChecked", m_updateChecked},
                {"offer", m_offer ? Json(m_offer->latestVersion.toStdString()) : Json(nullptr)},
                {"geoLine", geoLine().toStdString()},
                {"geoTrail", trail},
                {"exportCard", exportCard()},
                {"suggestedName", text(m_suggestedName)},
                {"saveFolder", text(m_saveFolder)},
                {"savedTo", text(m_savedTo)}};
}

}  // namespace tamsel
