#pragma once

#include "util/Json.h"

class QQmlEngine;
class QQuickWindow;

namespace tamsel {
class NoticeContext;
}

namespace tamsel::snapshot {

class SnapshotScene;

// Keeps the notices from the bells the start route makes (the home tab's), so
// that only the page's own bell loads; it gives them back when it goes.
class NoticesHold {
public:
    explicit NoticesHold(QQuickWindow &window);
    ~NoticesHold();
    NoticesHold(const NoticesHold &) = delete;
    NoticesHold &operator=(const NoticesHold &) = delete;
    void release();

private:
    QQmlEngine *m_engine = nullptr;
    NoticeContext *m_context = nullptr;
};

// Adds "notices" and "noticeDialog" while a notice bell shows.
void addNoticeKeys(Json &line, const SnapshotScene &scene);
// A bell whose pop-up check has not yet shown its dialog or found none.
bool noticesSettling(const SnapshotScene &scene);

}  // namespace tamsel::snapshot
