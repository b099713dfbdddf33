#pragma once

#include "shell/UiHost.h"

#include <QObject>
#include <QQmlEngine>

#include <map>

namespace tamsel {

class Toasts;

// The application's UiHost: toasts through Toasts, dialogs and sheets through
// the root view's DialogHost, which reports back how each one ended.
class QmlUiHost : public QObject, public UiHost {
    Q_OBJECT
    QML_NAMED_ELEMENT(UiHost)
    QML_SINGLETON
    Q_PROPERTY(bool attached READ isAttached WRITE setAttached NOTIFY attachedChanged)
public:
    // No default constructor: Qt 6.4 would call it instead of create().
    explicit QmlUiHost(Toasts *toasts, QObject *parent = nullptr);
    ~QmlUiHost() override;

    static QmlUiHost *create(QQmlEngine *engine, QJSEngine *);
    // Hands `host` to the engine's QML; call before loading any QML.
    static void provide(QQmlEngine &engine, QmlUiHost &host);

    int showToast(ToastKind kind, const QString &text) override;
    void dismissToast(int id) override;
    std::shared_ptr<UiDialog> openDialog(DialogRequest request) override;

    // True while a DialogHost carries the dialogs.
    bool isAttached() const { return m_attached; }
    void setAttached(bool attached);
    int openCount() const { return int(m_open.size()); }

    // From the DialogHost: the dialog of that ticket has closed with this answer.
    Q_INVOKABLE void dialogClosed(int ticket, const QVariant &answer);

signals:
    void attachedChanged();
    // For the DialogHost.
    void dialogRequested(int ticket, const QString &url, const QVariantMap &properties, bool dismissible);
    void dialogCloseRequested(int ticket);

private:
    void closeAll();

    Toasts *m_toasts;
    bool m_attached = false;
    int m_nextTicket = 1;
    std::map<int, std::shared_ptr<UiDialog>> m_open;
};

}  // namespace tamsel
