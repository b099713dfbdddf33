/*
 * Passes toasts to Toasts and hands dialogs to the root view by signals. openDialog() files each
 * dialog under a new ticket and emits dialogRequested; the view reports back through
 * dialogClosed(), which removes the dialog and gives it the answer. Dialogs still open when the
 * view detaches or the host is destroyed are closed without an answer.
 */
#include "shell/QmlUiHost.h"

#include "shell/QmlModule.h"
#include "shell/Toasts.h"
#include "util/Log.h"

#include <QFile>
#include <QJSValue>

namespace tamsel {
namespace {

const char kEngineProperty[] = "_tamsel_ui_host";

}  // namespace

QmlUiHost::QmlUiHost(Toasts *toasts, QObject *parent) : QObject(parent), m_toasts(toasts) {}

QmlUiHost::~QmlUiHost()
{
    closeAll();
}

QmlUiHost *QmlUiHost::create(QQmlEngine *engine, QJSEngine *)
{
    if (auto *given = qobject_cast<QmlUiHost *>(engine->property(kEngineProperty).value<QObject *>())) {
        QJSEngine::setObjectOwnership(given, QJSEngine::CppOwnership);
        return given;
    }
    // A view loaded without the application's: dialogs only, owned by the engine.
    return new QmlUiHost(nullptr);
}

void QmlUiHost::provide(QQmlEngine &engine, QmlUiHost &host)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&host));
}

int QmlUiHost::showToast(ToastKind kind, const QString &text)
{
    if (!m_toasts) {
        appLog(QStringLiteral("[UiHost] 无提示层，忽略: ") + text);
        return 0;
    }
    return m_toasts->show(text, Toasts::kDefaultMs, valueName(kind));
}

void QmlUiHost::dismissToast(int id)
{
    if (m_toasts)
        m_toasts->dismiss(id);
}

std::shared_ptr<UiDialog> QmlUiHost::openDialog(DialogRequest request)
{
    const QUrl url = appQmlUrl(request.file);
    // Only a plain file name that exists in the module's resource folder counts as known.
    const bool known = !request.file.isEmpty() && !request.file.contains(u'/') && QFile::exists(u':' + url.path());
    if (!known || !m_attached) {
        appLog((known ? QStringLiteral("[UiHost] 对话框层未就绪，忽略: ") : QStringLiteral("[UiHost] 未知对话框: "))
               + request.file);
        // A refused request still returns an object, already told to close, so callers get no null
        // pointer.
        auto closed = std::make_shared<UiDialog>(std::move(request), nullptr);
        closed->close();
        return closed;
    }
    const int ticket = m_nextTicket++;
    // Copied, like dismissible below, because the request is moved into the dialog before the
    // signal needs them.
    QVariantMap properties = request.properties;
    if (!request.name.isEmpty())
        properties.insert(QStringLiteral("objectName"), request.name);
    const bool dismissible = request.dismissible;
    // Closing from code only asks the view; the ticket stays in m_open until dialogClosed()
    // arrives.
    auto dialog = std::make_shared<UiDialog>(std::move(request), [this, ticket] { emit dialogCloseRequested(ticket); });
    // Filed before the signal, so a view that reports back immediately finds the ticket.
    m_open.emplace(ticket, dialog);
    emit dialogRequested(ticket, url.toString(), properties, dismissible);
    return dialog;
}

void QmlUiHost::dialogClosed(int ticket, const QVariant &answer)
{
    // An unknown ticket, or a second report for the same one, is ignored.
    const auto it = m_open.find(ticket);
    if (it == m_open.end())
        return;
    const std::shared_ptr<UiDialog> dialog = it->second;
    m_open.erase(it);
    // From JavaScript: undefined and null are no answer.
    QVariant value = answer.typeId() == qMetaTypeId<QJSValue>() ? answer.value<QJSValue>().toVariant() : answer;
    if (value.typeId() == QMetaType::Nullptr)
        value = QVariant();
    dialog->viewClosed(value);
}

void QmlUiHost::setAttached(bool attached)
{
    if (attached == m_attached)
        return;
    m_attached = attached;
    // The dialogs went with the view that carried them.
    if (!attached)
        closeAll();
    emit attachedChanged();
}

void QmlUiHost::closeAll()
{
    // Emptied before the loop, so a late dialogClosed() for one of these tickets finds nothing and
    // does not close it twice.
    auto open = std::move(m_open);
    m_open.clear();
    for (auto &[ticket, dialog] : open)
        dialog->viewClosed(QVariant());
}

}  // namespace tamsel
