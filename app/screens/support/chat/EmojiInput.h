#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

namespace tamsel {

// The emoji panel's edits of the chat input: appended at the end whatever the
// caret, taken back one user-perceived character at a time.
class EmojiInput : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList emojis READ emojis CONSTANT)
public:
    explicit EmojiInput(QObject *parent = nullptr) : QObject(parent) {}

    // The 64 emoji of the panel, in order.
    static QStringList emojis();
    Q_INVOKABLE static QString appendEmoji(const QString &text, const QString &emoji) { return text + emoji; }
    // Without its last extended grapheme cluster; empty stays empty.
    Q_INVOKABLE static QString backspace(const QString &text);
    Q_INVOKABLE static QString clear() { return QString(); }
};

}  // namespace tamsel
