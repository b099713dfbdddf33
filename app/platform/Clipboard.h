/*
 * Puts the clipboard behind an abstract QObject, so callers, QML included, need not depend on the
 * desktop's one.
 */
#pragma once

#include <QObject>
#include <QString>

namespace tamsel {

// The system clipboard, text only.
class Clipboard : public QObject {
    Q_OBJECT
public:
    explicit Clipboard(QObject *parent = nullptr) : QObject(parent) {}

    // Invokable on the base is enough: a call through the meta-object reaches the override.
    Q_INVOKABLE virtual QString text() const = 0;
    Q_INVOKABLE virtual void setText(const QString &text) = 0;
};

// The desktop's clipboard.
class SystemClipboard final : public Clipboard {
    Q_OBJECT
public:
    using Clipboard::Clipboard;
    QString text() const override;
    void setText(const QString &text) override;
};

}  // namespace tamsel
