/*
 * Records each address that canOpen() accepts and signals it before acting out the chosen answer,
 * so refused and throwing launches are recorded too.
 */
#include "platform/RecordingUrlLauncher.h"

#include <stdexcept>

namespace tamsel {

bool RecordingUrlLauncher::open(const QString &url)
{
    if (!canOpen(url))
        return false;
    m_launched.append(url);
    emit launchedChanged();
    switch (m_answer) {
    case Answer::opened:
        return true;
    case Answer::refused:
        return false;
    case Answer::throws:
        throw std::runtime_error("the desktop could not open " + url.toStdString());
    }
    return false;
}

}  // namespace tamsel
