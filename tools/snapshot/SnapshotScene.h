#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

class QObject;
class QQuickWindow;

namespace tamsel::snapshot {

// What the window shows, searched the way a person looks: by object name,
// visible items only, popups included (they sit in the window's overlay).
class SnapshotScene {
public:
    explicit SnapshotScene(QQuickWindow &window);

    QQuickWindow &window() { return m_window; }

    // Every item in drawing order, the overlay's popups last.
    void walk(const std::function<void(QQuickItem *)> &visit) const;
    // The visible item of that name, or what keeps a person from using it:
    // "no such object", "not visible" or "disabled".
    std::variant<QQuickItem *, QString> usable(const QString &name) const;
    // The part of the item a person sees, in the window: inside the window and
    // every clipping ancestor (a clip, a list's or a scroll view's area). None
    // when nothing of it shows; for an item without a size, its position.
    std::optional<QRectF> visibleRect(const QQuickItem &item) const;
    // Where a press of the item lands: the middle of its visible part.
    QPointF pressPoint(const QQuickItem &item) const;
    // Null when a press there reaches the item; else the name of what takes it
    // first: another item on top, or an open modal popup the item is not in.
    std::optional<QString> coveredAt(const QQuickItem &item, QPointF scene) const;
    // The first visible item of that name, or null.
    QQuickItem *visible(const QString &name) const;
    // The visible texts under `root` (the whole window when null), in order.
    QStringList texts(QQuickItem *root = nullptr) const;
    // The open popups (dialogs, sheets, menus) the views declare, and those
    // made from outside that `adopt` has been told of.
    QList<QObject *> openPopups() const;
    void adopt(QObject *popup) { m_adopted << popup; }

    // Pointer and key input as a person makes it, at the middle of an item.
    void tap(QQuickItem &item, Qt::MouseButton button = Qt::LeftButton);
    void tapAt(QPointF scene, Qt::MouseButton button = Qt::LeftButton);
    void doubleTap(QQuickItem &item);
    void longPress(QQuickItem &item);
    void hover(QQuickItem &item);
    void drag(QPointF from, QPointF by);
    void wheel(QQuickItem &item, int dy);
    void key(int code, Qt::KeyboardModifiers modifiers, const QString &text = {});
    // A key press as the window system delivers it: to the focused window, where
    // shortcuts (a popup's Escape) see it before the focused item does.
    void pressKey(int code, Qt::KeyboardModifiers modifiers);
    void type(const QString &text);

    static bool isTextItem(const QQuickItem *item);

private:
    // `timestamp` (ms on the scene's clock) defaults to now.
    void mouse(int type, QPointF scene, Qt::MouseButton button, Qt::MouseButtons buttons, qint64 timestamp = -1);

    QQuickWindow &m_window;
    QElapsedTimer m_clock;
    qint64 m_lastStamp = 0;  // event times never go back
    QList<QObject *> m_adopted;
};

// Lets the loop run for `ms`, handling events as they come.
void runFor(int ms);

// The C++ holder a page keeps in `property`: of the visible page of that name.
template<typename State>
State *shownHolder(const SnapshotScene &scene, const QString &page, const char *property)
{
    QQuickItem *item = scene.visible(page);
    return item ? qobject_cast<State *>(item->property(property).value<QObject *>()) : nullptr;
}

// The same of the page of that name on the stack, shown or covered.
template<typename State>
State *stackedHolder(const SnapshotScene &scene, const QString &page, const char *property)
{
    State *state = nullptr;
    scene.walk([&](QQuickItem *item) {
        if (!state && item->objectName() == page)
            state = qobject_cast<State *>(item->property(property).value<QObject *>());
    });
    return state;
}

}  // namespace tamsel::snapshot
