#pragma once

#include <QString>

namespace tamsel {

class Clipboard;

// The platform's share facility: a text handed to it goes wherever the person
// picks (mail, chat, …). On Windows that is the system's share UI.
class ShareSheet {
public:
    // What became of the text: the system's share UI took it, or it went on
    // the clipboard for the person to paste, which the page then tells them.
    enum class Outcome { opened, copied };

    virtual ~ShareSheet() = default;
    virtual Outcome share(const QString &text) = 0;
};

// Where the system offers no share UI: the text goes on the clipboard.
class ClipboardShareSheet : public ShareSheet {
public:
    explicit ClipboardShareSheet(Clipboard &clipboard) : m_clipboard(clipboard) {}
    Outcome share(const QString &text) override;

private:
    Clipboard &m_clipboard;
};

}  // namespace tamsel
