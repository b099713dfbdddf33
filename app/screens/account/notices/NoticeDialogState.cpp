/*
 * Steps through a fixed list of notices and renders the current one again whenever the index, the
 * dark flag or the primary colour changes. Each render replaces the HTML and the image list
 * together, which keeps the numbers in the image links in step with the sources openLink looks up.
 * The constructor renders but reports nothing as read: setUp does that for the first notice and
 * next for the later ones.
 */
#include "screens/account/notices/NoticeDialogState.h"

#include "platform/UrlLauncher.h"
#include "screens/account/notices/NoticeContent.h"
#include "screens/account/notices/NoticeRules.h"
#include "util/HtmlSanitizer.h"
#include "util/Log.h"

#include <QUrl>
#include <QVariantMap>

namespace tamsel {
namespace {

// Only web addresses leave the dialog: the launcher would also start files,
// desktop entries and other handlers.
bool isWebAddress(const QString &url)
{
    // A host is required besides the scheme, so "https:page" is refused although its scheme is
    // https.
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

}  // namespace

NoticeDialogState::NoticeDialogState(Deps deps, QList<Notice> notices, bool listGiven, OnRead onRead, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_notices(std::move(notices)), m_listGiven(listGiven),
      m_onRead(std::move(onRead))
{
    // render reads the current notice straight away, so callers must not pass an empty list;
    // release builds don't evaluate this check.
    Q_ASSERT(!m_notices.isEmpty());
    render();
}

void NoticeDialogState::setUp()
{
    if (m_onRead)
        m_onRead(current());
}

QString NoticeDialogState::title() const
{
    return noticeDialogTitle(current().title, m_index, count(), m_listGiven);
}

QString NoticeDialogState::date() const
{
    return formatNoticeDate(current());
}

QString NoticeDialogState::imageUrl() const
{
    return current().imgUrl.value_or(QString());
}

QString NoticeDialogState::imageSource() const
{
    const QString url = imageUrl();
    // A refused address gives an empty source here, while imageUrl and toJson still report the
    // address as received.
    if (!HtmlSanitizer::isAllowedImage(url))
        return {};
    return m_deps.imageAddress ? m_deps.imageAddress(url) : url;
}

QVariantList NoticeDialogState::chips() const
{
    QVariantList out;
    for (const QString &tag : noticeChipTags(current().tags))
        out.append(QVariantMap{{QStringLiteral("text"), tag},
                               {QStringLiteral("role"), tagColor(tag)},
                               {QStringLiteral("glyph"), tagIcon(tag)}});
    return out;
}

void NoticeDialogState::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    // The colours are written into the HTML as inline styles, so a change of theme needs a new
    // render.
    render();
}

void NoticeDialogState::setPrimary(const QColor &primary)
{
    if (primary == m_primary)
        return;
    m_primary = primary;
    render();
}

void NoticeDialogState::render()
{
    m_html = NoticeContent::render(current().content, {m_dark, m_primary, m_deps.imageAddress}, &m_images);
    emit htmlChanged();
}

void NoticeDialogState::next()
{
    if (!m_listGiven || m_index >= count() - 1)
        return;
    ++m_index;
    // Rendered before changed is emitted, so its listeners already find the HTML and images of the
    // new notice.
    render();
    emit changed();
    if (m_onRead)
        m_onRead(current());
}

void NoticeDialogState::close()
{
    if (isClosed())
        return;
    m_closed.complete(true);
    emit closed();
}

void NoticeDialogState::press()
{
    if (isLast())
        close();
    else
        next();
}

void NoticeDialogState::openLink(const QString &url)
{
    try {
        if (url.startsWith(NoticeContent::kImageLink)) {
            bool ok = false;
            // With two images "notice-image:1" opens the second; "notice-image:2" and
            // "notice-image:x" do nothing. Either way the return below keeps these links from the
            // launcher.
            const int at = url.mid(NoticeContent::kImageLink.size()).toInt(&ok);
            if (ok && at >= 0 && at < m_images.size())
                openImage(m_images[at]);
            return;
        }
        // Checked left to right: an address that is not a web address never reaches the launcher,
        // and a refusal at any of the three steps ends in the same log line.
        if (!isWebAddress(url) || !m_deps.launcher.canOpen(url) || !m_deps.launcher.open(url))
            appLog(QStringLiteral("[NoticeDetailDialog] 无法打开链接: ") + url);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[NoticeDetailDialog] 打开链接失败: ") + QString::fromUtf8(e.what()));
    }
}

void NoticeDialogState::openImage(const QString &url)
{
    if (!isWebAddress(url)) {
        appLog(QStringLiteral("[NoticeDetailDialog] 无法打开链接: ") + url);
        return;
    }
    // Without a viewer m_viewer stays as it was, so toJson reports only addresses that were handed
    // to one.
    if (!m_deps.showImageViewer)
        return;
    m_viewer = url;
    m_deps.showImageViewer(url);
}

Json NoticeDialogState::toJson() const
{
    Json j = Json::object();
    j["title"] = title().toStdString();
    j["date"] = date().toStdString();
    j["index"] = m_index;
    j["count"] = count();
    j["button"] = isLast() ? "close" : "next";
    const QString image = imageUrl();
    // A missing address and an empty one both print as null.
    j["image"] = image.isEmpty() ? Json(nullptr) : Json(image.toStdString());
    Json chipList = Json::array();
    for (const QString &tag : noticeChipTags(current().tags))
        chipList.push_back(Json::object({{"text", tag.toStdString()}, {"role", tagColor(tag).toStdString()}}));
    j["chips"] = chipList;
    j["html"] = m_html.toStdString();
    j["viewer"] = m_viewer ? Json(m_viewer->toStdString()) : Json(nullptr);
    return j;
}

}  // namespace tamsel
