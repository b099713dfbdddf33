/*
 * Puts the text on the clipboard and reports copied, never opened.
 */
#include "platform/ShareSheet.h"

#include "platform/Clipboard.h"

namespace tamsel {

ShareSheet::Outcome ClipboardShareSheet::share(const QString &text)
{
    m_clipboard.setText(text);
    return Outcome::copied;
}

}  // namespace tamsel
