/*
 * Turns notices from three sources (panel replies, the app's configuration and SSPanel-Metron
 * announcements) into one Notice form, and writes that form back as JSON. A reply goes through
 * NoticeList::fromJson, which hands its entries to Notice::fromJson, so one malformed entry
 * rejects the list. Times are in seconds since the epoch.
 */
#include "net/v2board/Notice.h"

#include "net/v2board/PanelJson.h"
#include "util/Log.h"

#include <QDateTime>
#include <QRegularExpression>

namespace tamsel {

// Throws PanelFormatError when the value is not an object, the id is missing or a field read
// strictly has the wrong type. Tags are lenient: anything but a list gives none.
Notice Notice::fromJson(const Json &json)
{
    using P = PanelJson;
    P::object(json, "notice");
    Notice n;
    n.id = P::requiredInt(json, "id");
    n.title = P::textOrNone(json, "title").value_or(QString());
    n.content = P::textOrNone(json, "content").value_or(QString());
    n.imgUrl = P::textOrNone(json, "img_url");
    n.tags = P::textList(member(json, "tags"));
    // A missing or null "show" keeps the default of true. Of the integers only 1 shows the notice,
    // so 0 and 2 both hide it, while a value of another type, such as a text, shows it.
    if (const Json *show = member(json, "show"); show && !show->is_null()) {
        if (show->is_boolean())
            n.show = show->get<bool>();
        else if (isInteger(*show))
            n.show = asInteger(*show) == 1;
        else
            n.show = true;
    }
    n.sort = P::intOrNone(json, "sort");
    n.createdAt = P::intOrNone(json, "created_at").value_or(0);
    n.updatedAt = P::intOrNone(json, "updated_at").value_or(0);
    return n;
}

Notice Notice::fromConfig(const ConfigNotice &notice, qint64 nowSeconds)
{
    Notice n;
    // Equality compares ids alone, so the offset keeps configured notices apart from panel ids
    // below 100000: configured id 3 becomes 100003.
    n.id = notice.id + kConfigIdOffset;
    n.title = notice.title;
    n.content = notice.content;
    if (notice.popup)
        n.tags = QStringList{QStringLiteral("弹窗")};
    n.show = notice.show;
    n.createdAt = notice.createdAt.value_or(nowSeconds);
    n.updatedAt = n.createdAt;
    return n;
}

Notice Notice::fromAnnouncement(const Json &json, qint64 nowSeconds)
{
    using P = PanelJson;
    Notice n;
    n.id = P::intOrNone(json, "id").value_or(0);
    n.content = P::textOrNone(json, "content").value_or(QString());
    // The pattern finds the first h1 whose content is on one line; tags inside it are then
    // stripped, so "<h1><b>Hello</b></h1>" gives the title "Hello".
    static const QRegularExpression heading(QStringLiteral("<h1(?:\\s[^>\\n]*)?>([^\\n]*?)</h1>"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    const QRegularExpressionMatch m = heading.match(n.content);
    n.title = m.hasMatch() ? m.captured(1).remove(tag).trimmed() : QStringLiteral("公告");
    n.createdAt = nowSeconds;
    const Json *date = member(json, "date");
    const QString text = date && date->is_string() ? QString::fromStdString(date->get<std::string>()) : QString();
    if (!text.isEmpty()) {
        QString iso = text;
        // Index 10 is the separator between day and time; a space there becomes the "T" of the ISO
        // form before parsing. A text without a UTC offset is read as local time, and one that
        // does not parse leaves createdAt at nowSeconds.
        if (iso.size() > 10 && iso[10] == u' ')
            iso[10] = u'T';
        const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
        if (parsed.isValid())
            n.createdAt = parsed.toSecsSinceEpoch();
        else
            appLog(QStringLiteral("[NoticeApi] Error: invalid date ") + text);
    }
    n.updatedAt = n.createdAt;
    return n;
}

// Writes imgUrl, createdAt and updatedAt in camel case, whereas fromJson reads img_url, created_at
// and updated_at, so the output is not input for fromJson.
Json Notice::toJson() const
{
    using P = PanelJson;
    Json tagList = Json::array();
    for (const QString &t : tags)
        tagList.push_back(t.toStdString());
    Json j = Json::object();
    j["id"] = id;
    j["title"] = title.toStdString();
    j["content"] = content.toStdString();
    j["imgUrl"] = P::orNull(imgUrl);
    j["tags"] = std::move(tagList);
    j["show"] = show;
    j["sort"] = P::orNull(sort);
    j["createdAt"] = createdAt;
    j["updatedAt"] = updatedAt;
    return j;
}

QString Notice::toString() const
{
    // The title is inserted last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("Notice(id: %1, title: %2)").arg(id).arg(title);
}

NoticeList NoticeList::fromJson(const Json &json)
{
    using P = PanelJson;
    NoticeList l;
    if (const Json *data = member(json, "data"); data && !data->is_null()) {
        if (!data->is_array())
            throw PanelFormatError(QStringLiteral("\"data\" should be a list"));
        for (const Json &e : *data)
            l.data.append(Notice::fromJson(e));
    }
    // The reply's total may exceed the entries on this page; without one, the entries read are
    // counted.
    l.total = P::intOrNone(json, "total").value_or(l.data.size());
    return l;
}

Json NoticeList::toJson() const
{
    Json list = Json::array();
    for (const Notice &n : data)
        list.push_back(n.toJson());
    Json j = Json::object();
    j["data"] = std::move(list);
    j["total"] = total;
    return j;
}

}  // namespace tamsel
