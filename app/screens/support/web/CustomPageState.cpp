/*
 * Prepares the custom customer-service page: prepare loads the template, injects the bridge data,
 * writes the result to a file and points the view at it. The page owns that file through
 * m_filePath and deletes it in its destructor. removeLeftFiles deals with files whose page never
 * got that far. Errors in prepare are thrown, for the base class to turn into a failed page.
 */
#include "screens/support/web/CustomPageState.h"

#include "config/AssetDecoder.h"
#include "platform/AppFolders.h"
#include "support/CustomerServiceData.h"
#include "util/Log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QUrl>

#include <stdexcept>

namespace tamsel {

CustomPageState::~CustomPageState()
{
    removeFile();
}

void CustomPageState::setBridgeData(const QString &data)
{
    if (m_bridgeData == data)
        return;
    m_bridgeData = data;
    emit changed();
}

QString CustomPageState::folderIn(const QString &appSupportDir)
{
    return appSupportDir + QStringLiteral("/customer-service");
}

QString CustomPageState::writePageFile(const QString &folder, const QString &html)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create the page folder");
    // mkpath leaves the mode of an existing folder alone, so the owner-only mode is set on each
    // write.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A unique, owner-only name: a fixed name would let another user plant a link or read the page.
    QTemporaryFile file(folder + QStringLiteral("/page-XXXXXX.html"));
    // The file must outlive this local object, as the view opens it later by path.
    file.setAutoRemove(false);
    if (!file.open())
        throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bytes = html.toUtf8();
    // The size is compared in UTF-8 bytes, not characters; flush brings out errors that buffering
    // would hide, such as a full disk.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    // The real name exists only after open(), which fills in the XXXXXX.
    const QString path = file.fileName();
    file.close();
    if (!written) {
        QFile::remove(path);
        throw std::runtime_error("cannot write the page file");
    }
    return path;
}

int CustomPageState::removeLeftFiles(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return 0;
    int removed = 0;
    // The pattern must match the names writePageFile makes. It would also match the file of a page
    // that is open, so this belongs before any page is shown.
    const QStringList names = dir.entryList({QStringLiteral("page-*.html")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (QFile::remove(dir.filePath(name)))
            ++removed;
        else
            appLog(QStringLiteral("[CustomServiceWindowsPage] Error: cannot delete ") + dir.filePath(name));
    }
    if (removed > 0)
        appLog(QStringLiteral("[CustomServiceWindows] 已清理上次运行留下的页面文件: %1").arg(removed));
    return removed;
}

QCoro::Task<> CustomPageState::prepare()
{
    const Lifetime::Watch alive = m_life.watch();
    const QString templateText = co_await AssetDecoder::loadAsset(kTemplateAsset);
    // The page may have closed during the load; from here on members are used.
    if (!alive.alive())
        co_return;
    // An empty template and one that injectBridge turns down end in the same error.
    const std::optional<QString> html =
        templateText.isEmpty() ? std::nullopt : CustomerServiceData::injectBridge(templateText, m_bridgeData);
    if (!html) {
        appLog(QStringLiteral("[CustomServiceWindows] HTML 模板加载失败或格式无效"));
        throw std::runtime_error("HTML 模板加载失败");
    }
    // The path is kept before the URL is set, so the file is cleaned up however the page ends.
    m_filePath = writePageFile(folderIn(m_services->folders.appSupportDir()), *html);
    appLog(QStringLiteral("[CustomServiceWindows] HTML 已写入临时文件: ") + m_filePath);
    setUrl(QUrl::fromLocalFile(m_filePath).toString());
}

void CustomPageState::removeFile()
{
    if (m_filePath.isEmpty())
        return;
    // A file that is already gone is no error; only one that still exists is logged.
    if (!QFile::remove(m_filePath) && QFile::exists(m_filePath))
        appLog(QStringLiteral("[CustomServiceWindowsPage] Error: cannot delete ") + m_filePath);
    m_filePath.clear();
}

}  // namespace tamsel
