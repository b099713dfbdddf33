/*
 * Supplies the emoji panel's list and takes the last visible character off a text. Both functions
 * are static; the one thing kept between calls is the list, built on first use.
 */
#include "screens/support/chat/EmojiInput.h"

#include <QTextBoundaryFinder>

namespace tamsel {

QStringList EmojiInput::emojis()
{
    // Split on the spaces; the heart keeps its emoji presentation selector.
    static const QStringList list = QString::fromUtf8("😀 😃 😄 😁 😆 😅 🤣 😂 "
                                                      "🙂 🙃 😉 😊 😇 🥰 😍 🤩 "
                                                      "😘 😗 😚 😙 🥲 😋 😛 😜 "
                                                      "🤪 😝 🤑 🤗 🤭 🤫 🤔 🤐 "
                                                      "🤨 😐 😑 😶 😏 😒 🙄 😬 "
                                                      "🤥 😌 😔 😪 🤤 😴 😷 🤒 "
                                                      "👍 👎 👏 🙌 🤝 🙏 \u2764\uFE0F 💯 "
                                                      "✅ ❌ ⭐ 🔥 💪 👀 🎉 🎊")
                                        .split(u' ');
    return list;
}

QString EmojiInput::backspace(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Grapheme boundaries keep surrogate pairs and the heart's selector whole: "a" plus the heart
    // is three UTF-16 units, the boundary before the end is 1, and "a" remains.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype start = finder.toPreviousBoundary();
    return start <= 0 ? QString() : text.left(start);
}

}  // namespace tamsel
