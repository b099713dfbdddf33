#pragma once

#include "SnapshotScene.h"

#include "util/Json.h"

#include <QMetaObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tamsel {
class Navigator;
class ProxyService;
}  // namespace tamsel

namespace tamsel::snapshot {

// "more-options", "settings" and "custom-rules", reached as a person does.
bool isOptionsPage(const QString &page);
// Over the start page: the more-options page, then its settings row, then the
// rules row. Null when the taps could be made; else why not.
std::optional<QString> openOptionsPage(const QString &page, SnapshotScene &scene, Navigator &navigator,
                                       const std::function<void()> &settle);

// "moreOptions", "settings", "customRules" and "rulesPreview" while their pages are on the stack;
// the rules' "changedAt" in ms since `shownAt` (ms since the epoch), when PAGE was shown.
void addOptionsKeys(Json &line, const SnapshotScene &scene, qint64 shownAt);

// --connect: the subscription file as tesmer-cli connect --sub reads it,
// connected and running within the limit. Null when it runs; else why not.
QCoro::Task<std::optional<QString>> connectFromFile(ProxyService &proxy, QString file, int timeoutMs);

// Every status the connection takes after the page showed, with its time in ms
// since `shownAt` (ms since the epoch).
class StatusTrail {
public:
    ~StatusTrail();
    void start(ProxyService &proxy, qint64 shownAt);
    Json json() const { return m_trail; }

private:
    QMetaObject::Connection m_watch;
    qint64 m_shownAt = 0;
    QString m_last;
    Json m_trail = Json::array();
};

}  // namespace tamsel::snapshot
