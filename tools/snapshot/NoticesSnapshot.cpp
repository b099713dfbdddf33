/*
 * Describes the notice bell, its panel and its dialog for a snapshot line, and can hold notices
 * back for a while. The describing functions start from the visible bell item and reach the state
 * holder through its QML property, so without a bell there is nothing to report. NoticesHold works
 * on the engine instead: it takes the notice context away on construction and gives the same one
 * back on release or destruction.
 */
#include "NoticesSnapshot.h"

#include "SnapshotScene.h"

#include "screens/account/notices/NoticeButtonState.h"
#include "screens/account/notices/NoticeContext.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace tamsel::snapshot {
namespace {

QQuickItem *bellItem(const SnapshotScene &scene)
{
    return scene.visible(QStringLiteral("notices.bell"));
}

NoticeButtonState *holderOf(QQuickItem *bell)
{
    return bell ? qobject_cast<NoticeButtonState *>(bell->property("holder").value<QObject *>()) : nullptr;
}

Json rectJson(const QRectF &r)
{
    return Json::object({{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}});
}

// A popup's own placement in the window: the overlay it lies on fills the window.
QRectF popupRect(const QObject *popup)
{
    return {popup->property("x").toReal(), popup->property("y").toReal(), popup->property("width").toReal(),
            popup->property("height").toReal()};
}

}  // namespace

NoticesHold::NoticesHold(QQuickWindow &window) : m_engine(qmlEngine(&window))
{
    m_context = NoticeContext::of(m_engine);
    if (m_engine && m_context)
        NoticeContext::withdraw(*m_engine);
}

NoticesHold::~NoticesHold()
{
    release();
}

void NoticesHold::release()
{
    if (m_engine && m_context)
        NoticeContext::provide(*m_engine, *m_context);
    // Cleared so that a second call, such as the destructor's after an explicit release, does not
    // provide the context again.
    m_context = nullptr;
}

void addNoticeKeys(Json &line, const SnapshotScene &scene)
{
    QQuickItem *bell = bellItem(scene);
    NoticeButtonState *holder = holderOf(bell);
    if (!holder)
        return;
    Json notices = holder->toJson();
    notices["bell"] = rectJson(bell->mapRectToScene(QRectF(0, 0, bell->width(), bell->height())));
    const QObject *panel = bell->property("panel").value<QObject *>();
    if (holder->panelOpen() && panel) {
        // Position and width come from the holder, but the height is the popup's own current one.
        QRectF r = holder->panelRect();
        r.setHeight(popupRect(panel).height());
        notices["panel"] = rectJson(r);
    } else {
        notices["panel"] = nullptr;
    }
    line["notices"] = notices;
    NoticeDialogState *dialog = holder->dialog();
    const QObject *view = bell->property("dialog").value<QObject *>();
    if (!dialog || !view) {
        line["noticeDialog"] = nullptr;
        return;
    }
    Json d = dialog->toJson();
    Json ordered = Json::object();
    // Members are copied one by one in a chosen order, with card placed between html and viewer.
    for (const char *key : {"title", "date", "index", "count", "button", "image", "chips", "html"})
        ordered[key] = d[key];
    ordered["card"] = rectJson(popupRect(view));
    ordered["viewer"] = d["viewer"];
    line["noticeDialog"] = ordered;
}

bool noticesSettling(const SnapshotScene &scene)
{
    const NoticeButtonState *holder = holderOf(bellItem(scene));
    return holder && holder->popupCheckPending();
}

}  // namespace tamsel::snapshot
