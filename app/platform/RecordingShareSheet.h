#pragma once

#include "platform/ShareSheet.h"

#include <QStringList>

namespace tamsel {

// The share facility for tests and the snapshot tool: every text handed to
// it is recorded, then it goes on the given clipboard like the stand-in's.
class RecordingShareSheet final : public ClipboardShareSheet {
public:
    using ClipboardShareSheet::ClipboardShareSheet;

    Outcome share(const QString &text) override
    {
        m_shared.append(text);
        return ClipboardShareSheet::share(text);
    }

    // Every text shared, in order.
    const QStringList &shared() const { return m_shared; }

private:
    QStringList m_shared;
};

}  // namespace tamsel
