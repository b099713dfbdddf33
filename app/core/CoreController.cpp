/*
 * Drives the core through m_core: prepares its home directory, starts, stops and restarts the
 * process, and forwards controller requests. m_initialised remembers a successful init, and start
 * and stop clear it so that the next init does the work again. Coroutines that touch members after
 * a suspension first take a watch on m_life, because the controller may be destroyed while they
 * wait.
 */
#include "core/CoreController.h"

#include "core/CoreDelayTest.h"
#include "core/CoreError.h"
#include "core/CoreHome.h"
#include "util/Clock.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <filesystem>
#include <system_error>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[CoreController] ");

}  // namespace

CoreController::CoreController(Dependencies deps)
    : m_core(deps.core), m_clock(deps.clock), m_secret(deps.secret), m_homeDir(std::move(deps.homeDir))
{}

CoreController::~CoreController()
{
    m_life.end();
}

QCoro::Task<bool> CoreController::init()
{
    if (m_initialised)
        co_return true;
    const Lifetime::Watch alive = m_life.watch();
    QString home = m_homeDir;
    if (home.isEmpty()) {
        // The migration has to come before ensureCoreHomeDir: it gives up when the new directory
        // exists, and the old data would stay behind. A home directory given by the caller is only
        // created, never migrated into.
        home = coreHomeDir();
        if (!home.isEmpty())
            migrateLegacyHome(home);
        ensureCoreHomeDir();
    } else if (!QDir().mkpath(home)) {
        throw CoreError(QStringLiteral("无法创建核心目录: ") + home);
    }
    // A missing or damaged core surfaces when it is started.
    resolveCorePathQuietly();
    // Named: g++ 12 destroys a braced temporary inside co_await twice.
    InitCoreParams params{home, 0};
    // A false answer leaves m_initialised false, so a later init tries again instead of returning
    // early.
    const bool ready = co_await m_core.init(std::move(params));
    if (alive.alive())
        m_initialised = ready;
    co_return ready;
}

void CoreController::migrateLegacyHome(const QString &home)
{
    const QString legacy = legacyCoreHomeDir();
    // Nothing is moved onto an existing directory, so once the new home exists later runs stop
    // here.
    if (!QFileInfo(legacy).isDir() || QFileInfo(home).isDir())
        return;
    // With an error code the rename does not throw; a failure is logged and init goes on to create
    // a new directory.
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(legacy).toStdString(), QFile::encodeName(home).toStdString(), error);
    if (error) {
        appLog(kTag + QStringLiteral("⚠️ 配置目录迁移失败（将创建新目录）: ")
               + QString::fromLocal8Bit(error.message()));
        return;
    }
    appLog(kTag + QStringLiteral("✅ 已迁移旧配置目录: mihomo → ") + appDataDirName());
}

void CoreController::resolveCorePathQuietly()
{
    // An early attempt whose failure must not stop init or turn a successful restart into a failed
    // one.
    try {
        m_core.resolveCorePath();
    } catch (const std::exception &) {
    }
}

QCoro::Task<QString> CoreController::start()
{
    // Cleared before the wait, so no member is written after it and a failed start leaves the flag
    // false too.
    m_initialised = false;
    co_return co_await m_core.start();
}

QCoro::Task<> CoreController::stop()
{
    const Lifetime::Watch alive = m_life.watch();
    co_await m_core.stopProcess();
    // Skipped when stopProcess throws, which leaves the flag as it was.
    if (alive.alive())
        m_initialised = false;
}

QCoro::Task<bool> CoreController::restart()
{
    const Lifetime::Watch alive = m_life.watch();
    appLog(kTag + QStringLiteral("重启内核..."));
    try {
        co_await stop();
        if (!alive.alive())
            co_return false;
        for (int attempt = 1; attempt <= kRestartAttempts; ++attempt) {
            // The pause comes before the first start as well and grows with each attempt: the
            // third waits three times kRestartPause.
            co_await m_clock.sleep(kRestartPause * attempt);
            if (!alive.alive())
                co_return false;
            try {
                co_await start();
                break;
            } catch (const std::exception &) {
                // The last failure goes to the outer handler, which logs it and answers false;
                // earlier ones fall through to the next round.
                if (attempt == kRestartAttempts)
                    throw;
            }
            if (!alive.alive())
                co_return false;
            appLog(kTag + QStringLiteral("等待端口释放... (") + QString::number(attempt) + QStringLiteral("/")
                   + QString::number(kRestartAttempts) + QStringLiteral(")"));
        }
    } catch (const std::exception &e) {
        if (alive.alive())
            appLog(kTag + QStringLiteral("重启内核失败: ") + errorText(e));
        co_return false;
    }
    if (!alive.alive())
        co_return false;
    resolveCorePathQuietly();
    co_return true;
}

QCoro::Task<QString> CoreController::setupConfig(SetupConfigParams params)
{
    const Lifetime::Watch alive = m_life.watch();
    QString result = co_await m_core.setupConfig(std::move(params));
    // Only an empty result counts as a hand-over; other text is returned to the caller uncounted.
    if (alive.alive() && result.isEmpty())
        ++m_handOvers;
    co_return result;
}

QCoro::Task<bool> CoreController::startListener()
{
    // Answers true without contacting the core, as stopListener does.
    co_return true;
}

QCoro::Task<bool> CoreController::stopListener()
{
    co_return true;
}

QCoro::Task<QString> CoreController::changeProxy(QString groupName, QString proxyName)
{
    ChangeProxyParams params{std::move(groupName), std::move(proxyName)};
    co_return co_await m_core.requests().selectProxy(std::move(params));
}

QCoro::Task<Json> CoreController::getProxies()
{
    co_return co_await m_core.requests().getProxies();
}

QCoro::Task<QString> CoreController::setMode(QString mode)
{
    co_return co_await m_core.requests().setMode(std::move(mode));
}

QCoro::Task<bool> CoreController::closeAllConnections()
{
    co_return co_await m_core.requests().closeConnections();
}

QCoro::Task<int> CoreController::testDelay(QString proxyName, QString testUrl)
{
    co_return co_await testCoreDelay(m_delayClients, m_core.ports(), m_secret, std::move(proxyName),
                                     std::move(testUrl));
}

bool CoreController::isStarted() const
{
    // Reads the core's start signal; m_initialised plays no part in the answer.
    return m_core.isStartSignalSettled();
}

}  // namespace tamsel
