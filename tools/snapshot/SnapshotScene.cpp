/*
 * Drives a Qt Quick window with synthetic input and reports what it shows. Items are found by
 * walking the visual tree from the window's content item; usable() and coveredAt() then tell
 * whether a press could reach one. visibleRect() supplies the point at which the gestures aim.
 * Mouse events pass through mouse(), which keeps their timestamps from running backwards, and
 * events reach the window synchronously. Gestures that need time to pass spin the event loop with
 * runFor().
 */
#include "SnapshotScene.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tamsel::snapshot {
namespace {

// Parent before children, hidden items included. The visitor must not destroy items, because the
// child list is taken before the descent.
void walkItem(QQuickItem *item, const std::function<void(QQuickItem *)> &visit)
{
    visit(item);
    for (QQuickItem *child : item->childItems())
        walkItem(child, visit);
}

int keyCodeOf(QChar c)
{
    // Qt's key codes for letters and digits equal their uppercase character codes, so 'a' gives
    // 65, which is Qt::Key_A. For other characters the event's text carries the input.
    const QChar upper = c.toUpper();
    if ((upper >= u'A' && upper <= u'Z') || (upper >= u'0' && upper <= u'9'))
        return upper.unicode();
    return Qt::Key_unknown;
}

// Drags move in this many steps, so flicks and sliders see a movement.
constexpr int kDragSteps = 12;

// For a rotated or scaled item this is the bounding rectangle of its transformed shape.
QRectF sceneRect(const QQuickItem &item)
{
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
}

// Inclusive on every edge, so that an item without a size on a clip's edge still counts.
bool touches(const QRectF &area, QPointF at)
{
    return at.x() >= area.left() && at.x() <= area.right() && at.y() >= area.top() && at.y() <= area.bottom();
}

bool takesPresses(const QQuickItem &item)
{
    // The overlay lets a press through unless a modal popup holds it, which coveredAt names.
    if (item.inherits("QQuickOverlay"))
        return false;
    // A handler makes its item accept every button; a drag or pinch takes the pointer only once
    // it moves, so a press goes on to what lies below.
    bool handled = false;
    for (const QObject *child : item.children()) {
        if (!child->inherits("QQuickPointerHandler"))
            continue;
        // Noted even for a disabled handler, because the accepted buttons then no longer prove
        // that the item itself wants the press.
        handled = true;
        if (!child->inherits("QQuickHoverHandler") && !child->inherits("QQuickWheelHandler")
            && !child->inherits("QQuickDragHandler") && !child->inherits("QQuickPinchHandler")
            && child->property("enabled").toBool())
            return true;
    }
    if (!(item.acceptedMouseButtons() & Qt::LeftButton))
        return false;
    // With a handler present, only types that handle presses themselves count. A plain rectangle
    // holding just a drag handler gives false, and the search goes on below it.
    return !handled || item.inherits("QQuickMouseArea") || item.inherits("QQuickControl")
           || item.inherits("QQuickFlickable") || item.inherits("QQuickTextInput") || item.inherits("QQuickTextEdit");
}

// The topmost item under `scene` that takes a press, in the order the window offers it.
QQuickItem *pressTakerAt(QQuickItem *item, QPointF scene)
{
    if (!item->isVisible() || !item->isEnabled() || item->opacity() <= 0)
        return nullptr;
    const bool inside = item->contains(item->mapFromScene(scene));
    // Without clipping, children may stick out of their parent and still be hit, so being outside
    // ends the search only for a clipping item.
    if (item->clip() && !inside)
        return nullptr;
    QList<QQuickItem *> children = item->childItems();
    // The stable sort keeps siblings of equal z in their order, and the reverse loop tries the
    // last one first. Children A, B, C with z 0, 1, 0 sort to A, C, B and are tried as B, C, A.
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (QQuickItem *taker = pressTakerAt(*it, scene))
            return taker;
    }
    return inside && takesPresses(*item) ? item : nullptr;
}

QString nameOf(const QObject *object)
{
    // Climbs to the nearest named owner, so an unnamed inner part is reported under the name of
    // what contains it. Without one, the object's own class name is used.
    for (const QObject *at = object; at; at = at->parent()) {
        if (!at->objectName().isEmpty())
            return at->objectName();
    }
    return QString::fromLatin1(object->metaObject()->className());
}

}  // namespace

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(std::max(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
    // Sends pending deleteLater() deletions explicitly, as a nested loop may leave them waiting
    // for an outer one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

SnapshotScene::SnapshotScene(QQuickWindow &window) : m_window(window)
{
    m_clock.start();
}

void SnapshotScene::walk(const std::function<void(QQuickItem *)> &visit) const
{
    walkItem(m_window.contentItem(), visit);
}

bool SnapshotScene::isTextItem(const QQuickItem *item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// Several items may share a name, as list delegates do; the first usable one in walk order wins.
// Otherwise the text gives the closest reason: with one match hidden and another shown but
// disabled, the answer is "disabled".
std::variant<QQuickItem *, QString> SnapshotScene::usable(const QString &name) const
{
    QQuickItem *shown = nullptr;
    QQuickItem *disabled = nullptr;
    bool exists = false;
    walk([&](QQuickItem *item) {
        if (shown || item->objectName() != name)
            return;
        exists = true;
        // An item scrolled or pushed out of the window, or out of its list's area, cannot be reached either.
        if (!item->isVisible() || item->opacity() <= 0 || !visibleRect(*item))
            return;
        if (item->isEnabled())
            shown = item;
        else if (!disabled)
            disabled = item;
    });
    if (shown)
        return shown;
    if (disabled)
        return QStringLiteral("disabled");
    return exists ? QStringLiteral("not visible") : QStringLiteral("no such object");
}

// The part of the item left after cutting by the window and its clipping ancestors, in scene
// coordinates. A row 40 high at y 580 in a window 600 high keeps 20, so a press aims at y 590. The
// item's own visibility and opacity are for the caller to check.
std::optional<QRectF> SnapshotScene::visibleRect(const QQuickItem &item) const
{
    QRectF shown = sceneRect(item);
    const bool sized = shown.width() > 0 && shown.height() > 0;
    const QPointF at = shown.center();
    auto within = [&](const QRectF &area) {
        // The cuts add up: an item spanning x 0 to 100, under one area ending at 60 and another
        // starting at 50, keeps 50 to 60.
        if (sized)
            shown &= area;
        return sized ? !shown.isEmpty() : touches(area, at);
    };
    if (!within(QRectF(0, 0, m_window.width(), m_window.height())))
        return std::nullopt;
    for (const QQuickItem *above = item.parentItem(); above; above = above->parentItem()) {
        // opacity() is the item's own value, unlike isVisible(), which takes the parents into
        // account, so a transparent ancestor has to be looked for.
        if (above->opacity() <= 0)
            return std::nullopt;
        // A flickable counts as a boundary even with clip off, since content scrolled past its
        // edge is treated as out of reach.
        if ((above->clip() || above->inherits("QQuickFlickable")) && !within(sceneRect(*above)))
            return std::nullopt;
    }
    return sized ? shown : QRectF(at, QSizeF());
}

QPointF SnapshotScene::pressPoint(const QQuickItem &item) const
{
    const std::optional<QRectF> shown = visibleRect(item);
    // An item with nothing showing still yields its full centre, without any error; usable() is
    // what tells the two cases apart.
    return shown ? shown->center() : sceneRect(item).center();
}

std::optional<QString> SnapshotScene::coveredAt(const QQuickItem &item, QPointF scene) const
{
    // A modal popup takes every press outside itself.
    QObject *modal = nullptr;
    // With several modal popups open, the last one listed by openPopups() decides.
    for (QObject *popup : openPopups()) {
        if (popup->property("modal").toBool())
            modal = popup;
    }
    if (modal) {
        auto *content = modal->property("contentItem").value<QQuickItem *>();
        // The content item's parent is the popup's whole surface, so items in its padding, header
        // or footer also count as inside.
        QQuickItem *whole = content && content->parentItem() ? content->parentItem() : content;
        if (!whole || !whole->isAncestorOf(&item))
            return nameOf(modal);
    }
    QQuickItem *taker = pressTakerAt(m_window.contentItem(), scene);
    // A press taken within the item's own family is not covered: a label inside a button leads to
    // the button, and a button may hold a mouse area of its own. Neither is a point where nothing
    // takes the press.
    if (!taker || taker == &item || item.isAncestorOf(taker) || taker->isAncestorOf(&item))
        return std::nullopt;
    return nameOf(taker);
}

// Looser than usable(): a disabled or scrolled-away item is still returned. Null when there is no
// match.
QQuickItem *SnapshotScene::visible(const QString &name) const
{
    QQuickItem *found = nullptr;
    walk([&](QQuickItem *item) {
        if (!found && item->objectName() == name && item->isVisible())
            found = item;
    });
    return found;
}

QStringList SnapshotScene::texts(QQuickItem *root) const
{
    QStringList shown;
    // A null root means the whole window. Texts come in tree order, not by screen position, and
    // include those scrolled out of sight.
    walkItem(root ? root : m_window.contentItem(), [&](QQuickItem *item) {
        if (item->isVisible() && item->opacity() > 0 && isTextItem(item)) {
            // A masked field shows its mask (or nothing), never what was typed.
            const QVariant echo = item->property("echoMode");
            // Only text inputs have echoMode; for other items the property is invalid and the
            // plain text is read. Zero is the normal, unmasked mode.
            const bool masked = echo.isValid() && echo.toInt() != 0;
            const QString text = item->property(masked ? "displayText" : "text").toString();
            if (!text.isEmpty())
                shown << text;
        }
    });
    return shown;
}

QList<QObject *> SnapshotScene::openPopups() const
{
    // A popup is a child object of the item or window that declares it.
    QList<QObject *> popups;
    QSet<QObject *> seen;
    auto consider = [&](QObject *object) {
        if (object->inherits("QQuickPopup") && !seen.contains(object)) {
            seen.insert(object);
            if (object->property("opened").toBool())
                popups << object;
        }
    };
    // This search follows object ownership while the walk below follows visual parents, and the
    // two trees can differ. A popup met by more than one route is listed once, thanks to the set.
    for (QObject *child : m_window.findChildren<QObject *>())
        consider(child);
    for (QObject *popup : m_adopted)
        consider(popup);
    walk([&](QQuickItem *item) {
        for (QObject *child : item->findChildren<QObject *>(Qt::FindDirectChildrenOnly))
            consider(child);
    });
    return popups;
}

void SnapshotScene::mouse(int type, QPointF scene, Qt::MouseButton button, Qt::MouseButtons buttons, qint64 timestamp)
{
    const QPointF global = m_window.mapToGlobal(scene);
    QMouseEvent event(QEvent::Type(type), scene, scene, global, button, buttons, Qt::NoModifier);
    // A negative timestamp means the current clock. Stamps never go back: after a double tap begun
    // at 1000 that really took 5 ms, the next event reads 1005 but is stamped 1040, the time of
    // the last release.
    m_lastStamp = std::max(m_lastStamp, timestamp < 0 ? m_clock.elapsed() : timestamp);
    event.setTimestamp(quint64(m_lastStamp));
    QCoreApplication::sendEvent(&m_window, &event);
}

void SnapshotScene::tapAt(QPointF scene, Qt::MouseButton button)
{
    // The move comes first so that hover state is in place before the press. The buttons argument
    // is the state after the event, hence none on release.
    mouse(QEvent::MouseMove, scene, Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, scene, button, button);
    mouse(QEvent::MouseButtonRelease, scene, button, Qt::NoButton);
}

void SnapshotScene::tap(QQuickItem &item, Qt::MouseButton button)
{
    tapAt(pressPoint(item), button);
}

void SnapshotScene::doubleTap(QQuickItem &item)
{
    const QPointF at = pressPoint(item);
    // Stamped a few milliseconds apart whatever the handlers of the first tap take: on a slow
    // machine the real time between the two taps could pass the double-click interval.
    const qint64 start = m_clock.elapsed();
    mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, start);
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, start + 10);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, start + 20);
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, start + 30);
    // Events sent straight to the window bypass Qt's own double-click detection, so the double
    // click is sent by hand, right after the second press and with the same stamp.
    mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, start + 30);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, start + 40);
}

void SnapshotScene::longPress(QQuickItem &item)
{
    const QPointF at = pressPoint(item);
    mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // The margin lets the hold timer fire before the release: an interval of 800 waits 1000 ms.
    runFor(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 200);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

void SnapshotScene::hover(QQuickItem &item)
{
    const QPointF at = pressPoint(item);
    // Entering from just outside, as a pointer does.
    mouse(QEvent::MouseMove, at - QPointF(item.width() / 2 + 1, 0), Qt::NoButton, Qt::NoButton);
    // Lets the first move be handled on its own, so that the second one is seen as an entry.
    runFor(20);
    mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}

void SnapshotScene::drag(QPointF from, QPointF by)
{
    mouse(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= kDragSteps; ++i) {
        runFor(16);
        // Positions are computed from the start, so rounding does not build up and the twelfth
        // step lands exactly on the end. A drag by 120 moves 10 at a time.
        mouse(QEvent::MouseMove, from + by * (double(i) / kDragSteps), Qt::NoButton, Qt::LeftButton);
    }
    runFor(16);
    mouse(QEvent::MouseButtonRelease, from + by, Qt::LeftButton, Qt::NoButton);
}

void SnapshotScene::wheel(QQuickItem &item, int dy)
{
    const QPointF at = pressPoint(item);
    // Puts the pointer over the item before the wheel turns.
    mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    // A positive DY moves the content up, as turning the wheel towards oneself does.
    QWheelEvent event(at, m_window.mapToGlobal(at), QPoint(0, -dy), QPoint(0, -dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    event.setTimestamp(quint64(m_clock.elapsed()));
    QCoreApplication::sendEvent(&m_window, &event);
}

// Goes straight to the window and its focused item, without window activation and without
// consulting shortcuts; pressKey() is the route for those.
void SnapshotScene::key(int code, Qt::KeyboardModifiers modifiers, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QCoreApplication::sendEvent(&m_window, &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
    QCoreApplication::sendEvent(&m_window, &release);
}

void SnapshotScene::pressKey(int code, Qt::KeyboardModifiers modifiers)
{
    // Shortcuts answer only in the window that has the focus, as a person's window has.
    if (QGuiApplication::focusWindow() != &m_window) {
        m_window.requestActivate();
        QElapsedTimer waited;
        waited.start();
        // Activation arrives through the event loop, so the wait has to keep it running. After two
        // seconds the key is sent regardless.
        while (QGuiApplication::focusWindow() != &m_window && waited.elapsed() < 2000)
            runFor(20);
    }
    // QTest passes the key through Qt's window system input path, where shortcuts are matched.
    QTest::keyClick(&m_window, Qt::Key(code), modifiers);
}

void SnapshotScene::type(const QString &text)
{
    for (QChar c : text) {
        // A line break is the Return key, as in a multi-line field.
        if (c == u'\n')
            key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        else
            key(keyCodeOf(c), Qt::NoModifier, QString(c));
    }
}

}  // namespace tamsel::snapshot
