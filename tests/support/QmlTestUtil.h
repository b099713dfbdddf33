#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace testutil {

// Collects every QML warning of an engine plus every qWarning/qCritical while it
// lives, so a view test can require that loading and using a view prints nothing.
class QmlWarningCollector {
public:
    explicit QmlWarningCollector(QQmlEngine &engine);
    ~QmlWarningCollector();
    QmlWarningCollector(const QmlWarningCollector &) = delete;
    QmlWarningCollector &operator=(const QmlWarningCollector &) = delete;

    QStringList messages() const { return m_messages; }
    void record(const QString &message) { m_messages << message; }

private:
    QMetaObject::Connection m_connection;
    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};

// An engine set up like the application's: Material style, the module's import path.
std::unique_ptr<QQmlEngine> makeAppEngine();

struct LoadedQml {
    std::unique_ptr<QObject> root;
    QStringList errors;  // component errors (syntax, missing modules)
};
LoadedQml loadQml(QQmlEngine &engine, const QUrl &url);
LoadedQml loadQmlText(QQmlEngine &engine, const QByteArray &source);

}  // namespace testutil
