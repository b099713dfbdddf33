#pragma once

#include "config/NoticesConfig.h"
#include "util/Json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel {

// A notice of the panel, an announcement or the configuration; equal by id.
struct Notice {
    static constexpr qint64 kConfigIdOffset = 100000;

    qint64 id = 0;
    QString title;
    QString content;
    std::optional<QString> imgUrl;
    QStringList tags;
    bool show = true;
    std::optional<qint64> sort;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    static Notice fromJson(const Json &json);
    // A configured notice; `nowSeconds` stands in for a missing time.
    static Notice fromConfig(const ConfigNotice &notice, qint64 nowSeconds);
    // An SSPanel-Metron announcement of the "Anns" list.
    static Notice fromAnnouncement(const Json &json, qint64 nowSeconds);
    Json toJson() const;
    QString toString() const;

    bool operator==(const Notice &other) const { return id == other.id; }
};

struct NoticeList {
    QList<Notice> data;
    qint64 total = 0;

    static NoticeList fromJson(const Json &json);
    Json toJson() const;
};

}  // namespace tamsel
