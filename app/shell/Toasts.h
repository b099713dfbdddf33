#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace tamsel {

// Where every toast is asked for, from QML and from C++ alike; the root view's
// ToastHost shows it. One toast at a time: a new one replaces the one shown.
// Kinds: "text" (the default), "success", "error" and "loading"; a loading
// toast stays until it is dismissed.
class Toasts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr int kDefaultMs = 3000;

    // No default constructor: Qt 6.4 would call it instead of create().
    explicit Toasts(QObject *parent);

    static Toasts *create(QQmlEngine *engine, QJSEngine *);
    // Hands `toasts` to the engine's QML; call before loading any QML.
    static void provide(QQmlEngine &engine, Toasts &toasts);

    // Shows a toast for `ms` (a loading toast until dismissed); returns its number for dismiss.
    Q_INVOKABLE int show(const QString &text, int ms = kDefaultMs, const QString &kind = QStringLiteral("text"));
    // The sign-in pages' one way of reporting: a text toast for 3 s.
    Q_INVOKABLE void showAuthMessage(const QString &text) { show(text); }
    // Takes the toast of that number away, if it is still the one shown.
    Q_INVOKABLE void dismiss(int id);
    // The number of the toast shown last, 0 before the first.
    int current() const { return m_current; }

signals:
    // ms 0: until dismissed.
    void showRequested(const QString &text, int ms, const QString &kind);
    void dismissRequested();

private:
    int m_current = 0;
};

}  // namespace tamsel
