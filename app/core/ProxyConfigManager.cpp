#include "core/ProxyConfigManager.h"

#include "core/CoreError.h"
#include "core/EcmaRegex.h"
#include "crypto/VorlaCrypto.h"
#include "util/Clock.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <exception>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ProxyConfigManager] ");

}  // namespace

ProxyConfigManager::ProxyConfigManager(Clock &clock, VorlaCrypto &crypto, VorlaHandoff handoff, QString homeDir)
    : m_clock(clock), m_crypto(crypto), m_handoff(std::move(handoff)), m_homeDir(std::move(homeDir))
{}

QString ProxyConfigManager::homeDir() const
{
    if (m_homeDir.isEmpty())
        return ensureCoreHomeDir();
    if (!QDir().mkpath(m_homeDir))
        throw CoreError(QStringLiteral("无法创建核心目录: ") + m_homeDir);
    return m_homeDir;
}

QByteArray ProxyConfigManager::prepareHandoff(const QString &yaml)
{
    const QString home = homeDir();
    cleanRemnants(home);
    const QString text = disableCachePersistence(yaml);
    if (!text.contains(QLatin1String("proxies:")) && !text.contains(QLatin1String("proxy-providers:")))
        appLog(kTag + QStringLiteral("⚠️ 配置中未找到 proxies 或 proxy-providers 部分！"));

    QSaveFile decoy(QDir(home).filePath(kDecoyFileName));
    if (!decoy.open(QIODevice::WriteOnly) || decoy.write(decoyConfigText().toUtf8()) < 0 || !decoy.commit())
        appLog(kTag + QStringLiteral("⚠️ 写入诱饵失败: ") + decoy.errorString());

    const QByteArray container = m_crypto.encryptString(text);
    const QByteArray bytes = m_handoff.buildHandoffBytes(container);
    appLog(kTag + QStringLiteral("🔐 已准备 handoff 字节 ") + QString::number(bytes.size())
           + QStringLiteral(" B (VRKH 首帧 ") + QString::number(VorlaHandoff::kFrameSize)
           + QStringLiteral("B + VRLS 密文 ") + QString::number(container.size()) + QStringLiteral("B，纯内存不落盘)"));
    return bytes;
}

bool ProxyConfigManager::isRemnantName(const QString &fileName)
{
    static const EcmaRegex pattern(QStringLiteral("^[0-9a-f]{24}\\.(dat|bin|cache|tmp|idx)$"));
    return fileName == QLatin1String("cache.db") || pattern.hasMatch(fileName);
}

void ProxyConfigManager::cleanRemnants(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return;
    if (!info.isReadable()) {
        appLog(kTag + QStringLiteral("⚠️ 清理残留失败: ") + QStringLiteral("目录不可读: ") + folder);
        return;
    }
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (!isRemnantName(name))
            continue;
        if (QFile::remove(entry.filePath()))
            appLog(kTag + QStringLiteral("🗑️ 清理残留: ") + name);
    }
}

QString ProxyConfigManager::disableCachePersistence(const QString &text)
{
    static const EcmaRegex profileLine(QStringLiteral("^profile:\\s*$"), EcmaRegex::multiLine);
    if (!profileLine.hasMatch(text))
        return text + QStringLiteral("\n# Vorla: 禁用 cache.db 持久化\n")
               + QStringLiteral("profile:\n  store-selected: false\n  store-fake-ip: false\n");

    static const EcmaRegex storeSelected(QStringLiteral("^(\\s+)store-selected:\\s*\\S+"), EcmaRegex::multiLine);
    static const EcmaRegex storeFakeIp(QStringLiteral("^(\\s+)store-fake-ip:\\s*\\S+"), EcmaRegex::multiLine);
    QString out = storeSelected.replaceAll(
        text, [](const QRegularExpressionMatch &m) { return m.captured(1) + QStringLiteral("store-selected: false"); });
    out = storeFakeIp.replaceAll(
        out, [](const QRegularExpressionMatch &m) { return m.captured(1) + QStringLiteral("store-fake-ip: false"); });

    const QString profile = QStringLiteral("profile:");
    if (!out.contains(QLatin1String("store-selected:"))) {
        const qsizetype at = out.indexOf(profile);
        out.insert(at + profile.size(), QStringLiteral("\n  store-selected: false"));
    }
    if (!out.contains(QLatin1String("store-fake-ip:"))) {
        const qsizetype at = out.indexOf(profile);
        out.insert(at + profile.size(), QStringLiteral("\n  store-fake-ip: false"));
    }
    return out;
}

QString ProxyConfigManager::decoyConfigText() const
{
    return decoyConfigText(m_clock.nowMs());
}

QString ProxyConfigManager::decoyConfigText(qint64 nowMs)
{
    const QStringList lines{
        QStringLiteral("# local state cache (do not edit manually)"),
        QStringLiteral("version: 1"),
        QStringLiteral("generation: ") + QString::number(nowMs),
        QStringLiteral("mixed-port: 7890"),
        QStringLiteral("allow-lan: false"),
        QStringLiteral("mode: rule"),
        QStringLiteral("log-level: silent"),
        QStringLiteral("external-controller: 127.0.0.1:9090"),
        QStringLiteral("dns:"),
        QStringLiteral("  enable: false"),
        QStringLiteral("proxies: []"),
        QStringLiteral("proxy-groups:"),
        QStringLiteral("  - name: PROXY"),
        QStringLiteral("    type: select"),
        QStringLiteral("    proxies:"),
        QStringLiteral("      - DIRECT"),
        QStringLiteral("rules:"),
        QStringLiteral("  - MATCH,DIRECT"),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void ProxyConfigManager::cleanProviderCache() const
{
    try {
        const QString providers = QDir(homeDir()).filePath(kProvidersDirName);
        if (!QFileInfo(providers).isDir())
            return;
        if (!QDir(providers).removeRecursively())
            throw CoreError(QStringLiteral("无法删除 ") + providers);
        appLog(kTag + QStringLiteral("🗑️ 已清理遗留的 providers/ 目录"));
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("⚠️ 清理 provider 缓存失败: ") + errorText(e));
    }
}

}  // namespace tamsel
