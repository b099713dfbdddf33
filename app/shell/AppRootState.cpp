/*
 * Turns core errors and an unreadable configuration into two dialogs whose state QML reads. Each
 * dialog is a coroutine that raises its flag, emits its change signal and waits on a Completion in
 * Pending, which the matching close method completes. viewCompleted sets this going: it subscribes
 * to core warnings and schedules the configuration check for after the next frame. An object built
 * without services stays idle, since its methods test m_services before using it.
 */
#include "shell/AppRootState.h"

#include "l10n/Texts.h"
#include "util/Completion.h"
#include "util/Json.h"
#include "util/Log.h"

namespace tamsel {
namespace {

const char kEngineProperty[] = "_tamsel_app_root";

const QString kOrange = QStringLiteral("#FF9800");
const QString kRed = QStringLiteral("#F44336");

}  // namespace

struct AppRootState::Pending {
    Completion<bool> warningClosed;
    Completion<bool> noticeClosed;
};

AppRootState::AppRootState(Services services, QObject *parent)
    : QObject(parent), m_services(services), m_pending(std::make_unique<Pending>())
{
    // m_content holds finished strings, so a change of language has to build them again.
    connect(&services.texts, &Texts::languageChanged, this, &AppRootState::refreshContent);
}

AppRootState::AppRootState(QObject *parent) : QObject(parent), m_pending(std::make_unique<Pending>()) {}

AppRootState::~AppRootState()
{
    // Waiters resume with nothing and leave this object alone.
    m_pending->warningClosed.cancel();
    m_pending->noticeClosed.cancel();
}

AppRootState *AppRootState::create(QQmlEngine *engine, QJSEngine *)
{
    if (auto *given = qobject_cast<AppRootState *>(engine->property(kEngineProperty).value<QObject *>())) {
        // The QML engine would otherwise take ownership of the singleton that create returns and
        // delete an object it did not make.
        QJSEngine::setObjectOwnership(given, QJSEngine::CppOwnership);
        return given;
    }
    return new AppRootState(nullptr);
}

// Call this before QML first uses AppRoot: the engine calls create once and keeps what it
// returned.
void AppRootState::provide(QQmlEngine &engine, AppRootState &state)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&state));
}

QString AppRootState::coreFileName(const QString &corePath)
{
    // Windows paths use backslashes, this machine's slashes.
    const qsizetype cut = std::max(corePath.lastIndexOf(u'\\'), corePath.lastIndexOf(u'/'));
    // For "C:\app\core.exe" the last backslash is at 6 and there is no slash (-1), so cut is 6 and
    // the result is "core.exe". Without a separator the whole text comes back; a path ending in
    // one gives an empty name.
    return cut < 0 ? corePath : corePath.mid(cut + 1);
}

CoreWarningContent AppRootState::contentFor(const CoreErrorEvent &event, const S &s)
{
    const Json *path = member(event.details, "corePath");
    const QString corePath = path ? asText(*path).value_or(QString()) : QString();
    switch (event.kind) {
    case CoreErrorKind::antivirusBlocked:
        return {QStringLiteral("antivirusBlocked"),
                kOrange,
                s.coreStartupFailed(),
                s.coreStartBlockedByAntivirus(),
                s.suggestedSolutions(),
                {s.step1WhitelistFile(coreFileName(corePath)), s.step2DisableAntivirus(), s.step3RunAsAdministrator()},
                s.issuePersistsContactSupport()};
    case CoreErrorKind::binaryCorrupted:
        return {QStringLiteral("binaryCorrupted"),
                kRed,
                s.coreFileCorrupted(),
                s.coreExecutableBlockedMessage(),
                s.suggestedSolutions(),
                {s.step1RestoreFromQuarantine(), s.step2WhitelistInstallDirectory(), s.step3ReinstallAsAdministrator()},
                s.contactSupportErrorCode193()};
    case CoreErrorKind::binaryArchMismatch:
        return {QStringLiteral("binaryArchMismatch"),
                kRed,
                s.coreFileArchitectureMismatch(),
                s.coreArchitectureMismatchMessage(),
                s.suggestedSolutions(),
                {s.step1UninstallApp(), s.step2DownloadLatestInstaller(), s.step3ReinstallAndConnect()},
                s.contactSupportErrorCode216()};
    case CoreErrorKind::macSystemProxyNoAdmin:
        break;
    }
    return {};
}

void AppRootState::refreshContent()
{
    // m_event is set only from the moment a warning is shown until it is closed, so a language
    // change at other times leaves the content alone.
    if (!m_event || !m_services)
        return;
    m_content = contentFor(*m_event, m_services->texts.strings());
    emit coreWarningChanged();
}

void AppRootState::startScreenShown()
{
    if (!m_services)
        return;
    // The frame callback can run after this object is gone, hence the guarded pointer instead of
    // this.
    const QPointer<AppRootState> self(this);
    m_services->frames.afterNextFrame([self] {
        if (self)
            emit self->startScreenReady();
    });
}

void AppRootState::viewCompleted()
{
    // Set ahead of the guard, so a root view that is built again counts as mounted although the
    // subscription is not repeated.
    m_mounted = true;
    if (!m_services || m_subscribed)
        return;
    // Held for the life of the process; the checks run once.
    m_subscribed = true;
    connect(&m_services->core, &CoreStartup::coreWarning, this,
            [this](const CoreErrorEvent &event) { m_services->zone.run(showCoreErrorDialog(event)); });
    const QPointer<AppRootState> self(this);
    m_services->frames.afterNextFrame([self] {
        if (self)
            self->m_services->zone.run(self->checkConfigCompatibility());
    });
}

void AppRootState::viewDestroyed()
{
    // This only holds back a configuration notice that has not opened yet. Core warnings stay
    // subscribed and do not look at m_mounted.
    m_mounted = false;
}

QCoro::Task<> AppRootState::showCoreErrorDialog(CoreErrorEvent event)
{
    // Dropped, not queued: one warning on screen at a time.
    if (m_warningDialogShowing || !m_services || !m_services->navigator.hasContext())
        co_return;
    m_warningDialogShowing = true;
    try {
        m_event = event;
        m_content = contentFor(event, m_services->texts.strings());
        // Reset comes before the signal: a close made in reaction to the signal must not be wiped
        // out by a later reset.
        m_pending->warningClosed.reset();
        emit coreWarningChanged();
    } catch (...) {
        // Were the flag left up after a failure here, every later warning would be dropped as a
        // second one.
        m_warningDialogShowing = false;
        emit coreWarningChanged();
        throw;
    }
    // The wait yields an optional. The test below asks whether there is an answer, not what it is:
    // empty means the destructor cancelled the wait, and then no member may be touched.
    auto closed = m_pending->warningClosed.wait();
    if (!co_await closed)
        co_return;  // this object is going away
    m_warningDialogShowing = false;
    // Only the event is dropped; m_content keeps its last texts until the next warning replaces
    // them.
    m_event.reset();
    emit coreWarningChanged();
}

void AppRootState::closeCoreWarning()
{
    if (m_warningDialogShowing)
        m_pending->warningClosed.complete(true);
}

QCoro::Task<> AppRootState::checkConfigCompatibility()
{
    if (!m_services)
        co_return;
    const int failed = m_services->config.failedSectionCount();
    // With a threshold of 2, two failed sections pass silently and three bring up the notice.
    if (failed <= kNoticeThreshold)
        co_return;
    appLog(QStringLiteral("[Main] ⚠️ 检测到配置不兼容，失败字段数: ") + QString::number(failed));
    appLog(QStringLiteral("[Main] 失败字段: [") + m_services->config.failedSectionKeys().join(QStringLiteral(", "))
           + u']');
    // The failure is already logged by now. viewCompleted schedules this check only once, so a
    // notice skipped here is not made up for later.
    if (!m_mounted || !m_services->navigator.hasContext())
        co_return;
    co_await showConfigIncompatibleDialog();
}

QCoro::Task<bool> AppRootState::showConfigIncompatibleDialog()
{
    m_pending->noticeClosed.reset();
    m_configNoticeVisible = true;
    emit configNoticeChanged();
    auto closed = m_pending->noticeClosed.wait();
    const std::optional<bool> answer = co_await closed;
    if (!answer)
        co_return false;  // this object is going away
    m_configNoticeVisible = false;
    emit configNoticeChanged();
    co_return *answer;
}

void AppRootState::contactSupport()
{
    closeConfigNotice(false);
    if (m_services)
        m_services->notice.contactSupport();
}

void AppRootState::updateNow()
{
    closeConfigNotice(false);
    if (m_services)
        m_services->notice.updateNow();
}

void AppRootState::closeConfigNotice(bool viaLastButton)
{
    // Without a notice on screen nothing is completed, so contactSupport and updateNow can call
    // this first in any state.
    if (m_configNoticeVisible)
        m_pending->noticeClosed.complete(viaLastButton);
}

}  // namespace tamsel
