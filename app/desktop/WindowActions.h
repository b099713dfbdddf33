#pragma once

#include <QObject>
#include <QQmlEngine>

namespace tamsel {

class WindowManager;
class WindowService;

// What the views' caption buttons, drag strips and title bars do to the
// window, as the QML singleton WindowManager:
//
//     onClicked: WindowManager.close()
//
// close() hides the window to the tray and, unlike the system's close, leaves
// the timers running. Without a provided instance every call does nothing.
class WindowActions : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(WindowManager)
    QML_SINGLETON
public:
    // No default constructor: Qt 6.4 would call it instead of create().
    explicit WindowActions(QObject *parent);
    WindowActions(WindowManager &manager, WindowService &service, QObject *parent = nullptr);

    static WindowActions *create(QQmlEngine *engine, QJSEngine *);
    // Hands `actions` to the engine's QML; call before loading any QML.
    static void provide(QQmlEngine &engine, WindowActions &actions);

    Q_INVOKABLE void minimize();
    Q_INVOKABLE void close();
    Q_INVOKABLE void startDragging();
    Q_INVOKABLE void maximizeOrRestore();

private:
    WindowManager *m_manager = nullptr;
    WindowService *m_service = nullptr;
};

}  // namespace tamsel
