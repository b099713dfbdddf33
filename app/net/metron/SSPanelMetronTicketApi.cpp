/*
 * Lists, reads, opens, answers and closes support tickets over the panel's HTTP routes. The
 * request methods share one shape: send, log, parse, and turn an exception into a failure result
 * with a fixed message. getDetail accepts either JSON or a web page; for a page, parseTicketHtml
 * runs first because parseCommentsHtml needs the owner's name it finds. Text sent by create and
 * reply is wrapped by paragraph, and text read from a page is unwrapped by stripMarkup and
 * withoutGreeting.
 */
#include "net/metron/SSPanelMetronTicketApi.h"

#include "net/v2board/PanelJson.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QDateTime>
#include <QRegularExpression>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[SSPanelMetronTicketApi] ");

using Re = QRegularExpression;

// The page patterns; \s as ECMAScript reads it takes Unicode blanks too.
const Re &titlePattern()
{
    // The dot must match line breaks here, as the heading's div and its strong element may stand
    // on different lines. The pattern is built once, on the first call.
    static const Re re(
        QStringLiteral(R"(<div class="font-weight-bold font-size-h3[^"]*"[^>]*>.*?<strong>([^<]+)</strong>)"),
        Re::DotMatchesEverythingOption);
    return re;
}

const Re &userPattern()
{
    static const Re re(QStringLiteral(R"(<a[^>]*class="[^"]*text-dark-75[^"]*"[^>]*>([^<]+)</a>)"));
    return re;
}

const Re &timePattern()
{
    // The capture has the exact shape parseLocalTime splits: a date, one space and a time.
    static const Re re(QStringLiteral(
        R"(<div class="font-weight-bold text-muted mr-2">([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})</div>)"));
    return re;
}

const Re &blockPattern()
{
    // The lazy capture ends at the first closing div after the block opens, and the \s* on both
    // sides keeps surrounding blanks out of it.
    static const Re re(QStringLiteral(R"(<div class="card-spacer-x py-3 toggle-off-item">\s*(.*?)\s*</div>)"),
                       Re::DotMatchesEverythingOption | Re::UseUnicodePropertiesOption);
    return re;
}

// Matches come in page order and do not overlap, which the pairing by index in parseCommentsHtml
// relies on.
QList<QRegularExpressionMatch> allMatches(const Re &re, const QString &page)
{
    QList<QRegularExpressionMatch> out;
    QRegularExpressionMatchIterator it = re.globalMatch(page);
    while (it.hasNext())
        out.append(it.next());
    return out;
}

QString withoutGreeting(QString text)
{
    static const Re named(QStringLiteral(R"(^您好[，,]\s*\S+\s*)"), Re::UseUnicodePropertiesOption);
    static const Re bare(QStringLiteral(R"(^您好[，,]?\s*)"), Re::UseUnicodePropertiesOption);
    // The named form must go first: "您好，Bob 请重启" becomes "请重启", whereas the bare pattern would
    // take just "您好，" and leave the name behind. The bare one then handles a greeting such as "您好
    // 请重启", which has no comma.
    text.remove(named);
    text.remove(bare);
    return text.trimmed();
}

// Values go out as strings, numbers included, which is why close passes "0" in quotes.
Json form(std::initializer_list<std::pair<const char *, QString>> fields)
{
    Json j = Json::object();
    for (const auto &[key, value] : fields)
        j[key] = value.toStdString();
    return j;
}

}  // namespace

QString SSPanelMetronTicketApi::paragraph(const QString &text)
{
    QString escaped = text;
    // The ampersand must be escaped before the others, or the "&" of a fresh "&lt;" would be
    // escaped again. "a<b" becomes "<p>a&lt;b</p>", which stripMarkup turns back into "a<b".
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;"));
    return QStringLiteral("<p>") + escaped + QStringLiteral("</p>");
}

QCoro::Task<SSPanelMetronResult<QList<SSPanelMetronTicket>>> SSPanelMetronTicketApi::fetch()
{
    try {
        const HttpResponse response = co_await get(kListPath);
        appLog(QStringLiteral("[SSPanelMetronTicketApi.fetch] Response: ") + QString::number(response.statusCode));
        appLog(QStringLiteral("[SSPanelMetronTicketApi.fetch] Body: ") + response.text());
        co_return parseTableResponse<SSPanelMetronTicket>(response, &SSPanelMetronTicket::fromJson,
                                                          TableVariant::ticketList);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[SSPanelMetronTicketApi.fetch] Error: ") + errorText(e));
    }
    // Reached after an exception alone; a reply that parses, even to a failure, has already been
    // returned above.
    co_return SSPanelMetronResult<QList<SSPanelMetronTicket>>::failure(QStringLiteral("获取工单列表失败，请稍后重试"));
}

// Checks run from the outside in: status, empty body, then the kind of body. The JSON branch
// reports the panel's own message where there is one, while a malformed ticket or comment throws
// and ends in the general failure at the bottom.
QCoro::Task<SSPanelMetronResult<SSPanelMetronTicketDetail>> SSPanelMetronTicketApi::getDetail(qint64 id)
{
    using Result = SSPanelMetronResult<SSPanelMetronTicketDetail>;
    try {
        const QString path = QStringLiteral("/user/ticket/%1/view").arg(id);
        const HttpResponse response = co_await get(path);
        appLog(QStringLiteral("[SSPanelMetronTicketApi.getDetail] Response: ") + QString::number(response.statusCode));
        if (response.statusCode != 200)
            co_return Result::failure(statusMessage(response.statusCode));
        const QString body = response.text();
        if (body.isEmpty())
            co_return Result::failure(kEmpty);
        // The body's text decides between page and JSON, not a content type. The search is
        // case-sensitive, and one of the two markers is enough.
        if (!body.contains(QLatin1String("<!DOCTYPE html")) && !body.contains(QLatin1String("<html"))) {
            const Reply reply = readReply(response);
            if (reply.ret != 1)
                co_return Result::failure(reply.msg.value_or(QStringLiteral("获取工单详情失败")));
            const Json *data = member(reply.body, "data");
            if (!data || data->is_null())
                co_return Result::failure(QStringLiteral("工单数据为空"));
            objectOf(*data);
            SSPanelMetronTicketDetail detail;
            const Json *ticket = member(*data, "ticket");
            // The ticket may sit under "ticket" or be the data object itself; anything but an
            // object under that key selects the second form.
            detail.ticket = SSPanelMetronTicket::fromJson(ticket && ticket->is_object() ? *ticket : *data);
            // Missing or null comments give a ticket with an empty list, not a failure.
            if (const Json *comments = member(*data, "comments"); comments && !comments->is_null()) {
                for (const Json &c : listOf(*comments))
                    detail.comments.append(SSPanelMetronTicketComment::fromJson(c));
            }
            co_return Result::ok(detail);
        }
        // A page with nothing of a ticket on it is the sign-in page a lost session is sent to.
        if (!titlePattern().match(body).hasMatch() && !userPattern().match(body).hasMatch()
            && !blockPattern().match(body).hasMatch())
            co_return Result::failure(kSignedOut);
        SSPanelMetronTicketDetail detail;
        detail.ticket = parseTicketHtml(id, body);
        // The first user link on the page supplied this name, and parseCommentsHtml measures each
        // author against it.
        detail.comments = parseCommentsHtml(body, detail.ticket.userName);
        co_return Result::ok(detail);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[SSPanelMetronTicketApi.getDetail] Error: ") + errorText(e));
    }
    co_return Result::failure(QStringLiteral("获取工单详情失败，请稍后重试"));
}

// Fills what the page offers and leaves the rest at its default: no title match gives an empty
// title, no user match leaves userName unset, and datetime is not set here.
SSPanelMetronTicket SSPanelMetronTicketApi::parseTicketHtml(qint64 id, const QString &page)
{
    SSPanelMetronTicket t;
    t.id = id;
    if (const QRegularExpressionMatch m = titlePattern().match(page); m.hasMatch())
        t.title = m.captured(1);
    if (const QRegularExpressionMatch m = userPattern().match(page); m.hasMatch())
        t.userName = m.captured(1).trimmed();
    // The page carries no numeric status, so the closing phrase stands for 0 and its absence for
    // 1.
    t.status = page.contains(QStringLiteral("工单已关闭")) || page.contains(QStringLiteral("已关闭")) ? 0 : 1;
    return t;
}

// Reads "YYYY-MM-DD HH:MM:SS" in the machine's time zone, so the same text gives different seconds
// in different zones. Wrong part counts and non-numbers give nullopt, but numbers out of range do
// not.
std::optional<qint64> SSPanelMetronTicketApi::parseLocalTime(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QStringList halves = text.split(u' ');
    if (halves.size() != 2)
        return std::nullopt;
    const QStringList date = halves[0].split(u'-');
    const QStringList time = halves[1].split(u':');
    if (date.size() != 3 || time.size() != 3)
        return std::nullopt;
    int n[6];
    // The joined order is year, month, day, hour, minute, second, matching the indexes of n used
    // below.
    const QStringList parts = date + time;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        n[i] = parts[i].toInt(&ok, 10);
        if (!ok) {
            appLog(kTag + QStringLiteral("解析失败: FormatException: Invalid radix-10 number ") + parts[i]);
            return std::nullopt;
        }
    }
    const QDate day(n[0], n[1], n[2]);
    const QTime clock(n[3], n[4], n[5]);
    if (day.isValid() && clock.isValid())
        return QDateTime(day, clock, Qt::LocalTime).toSecsSinceEpoch();
    // Out-of-range parts carry over, as a calendar date built from numbers does.
    QDateTime t(QDate(n[0], 1, 1), QTime(0, 0), Qt::LocalTime);
    // For "2024-02-30 10:00:00" this goes from January 1 to February 1, adds 29 days to reach
    // March 1, then 36000 seconds to reach 10:00. Starting on the first of a month matters,
    // because addMonths would shorten a day the target month lacks.
    t = t.addMonths(n[1] - 1).addDays(n[2] - 1).addSecs(qint64(n[3]) * 3600 + qint64(n[4]) * 60 + n[5]);
    return t.toSecsSinceEpoch();
}

// Pairs three separate match lists by position: user j and time j are taken to belong to block j.
// The blocks set the count, so surplus users or times are ignored and missing ones leave the name
// or time unset.
QList<SSPanelMetronTicketComment> SSPanelMetronTicketApi::parseCommentsHtml(const QString &page,
                                                                            const std::optional<QString> &ownerName)
{
    const QList<QRegularExpressionMatch> users = allMatches(userPattern(), page);
    const QList<QRegularExpressionMatch> times = allMatches(timePattern(), page);
    const QList<QRegularExpressionMatch> blocks = allMatches(blockPattern(), page);
    appLog(kTag
           + QStringLiteral("解析到 %1 个用户名, %2 个时间, %3 个内容块")
                 .arg(users.size())
                 .arg(times.size())
                 .arg(blocks.size()));
    QList<SSPanelMetronTicketComment> comments;
    for (qsizetype j = 0; j < blocks.size(); ++j) {
        // Tags and outer blanks have to be gone before withoutGreeting runs, since its patterns
        // are anchored to the start of the text.
        const QString text =
            withoutGreeting(SSPanelMetronTicketComment::stripMarkup(blocks[j].captured(1).trimmed()).trimmed());
        const std::optional<QString> name =
            users.size() > j ? std::optional<QString>(users[j].captured(1).trimmed()) : std::nullopt;
        const std::optional<QString> timeText =
            times.size() > j ? std::optional<QString>(times[j].captured(1).trimmed()) : std::nullopt;
        bool isAdmin = false;
        if (!ownerName || !name) {
            const qsizetype start = blocks[j].capturedStart(0);
            // Looks at no more than 500 characters before the block: a block at 1200 searches 700
            // to 1199, one at 300 searches 0 to 299. The clamp matters because a negative start
            // would make mid return a different stretch.
            const qsizetype from = std::max<qsizetype>(0, start - 500);
            isAdmin = page.mid(from, start - from).contains(QStringLiteral("客服回复"));
        } else {
            // With both names known, whoever is not the owner counts as staff. Both were trimmed,
            // and the comparison is exact, case included.
            isAdmin = *name != *ownerName;
        }
        const std::optional<qint64> datetime = timeText ? parseLocalTime(*timeText) : std::nullopt;
        appLog(kTag + QStringLiteral("评论 %1: 用户=").arg(j) + optionalText(name) + QStringLiteral(", 时间=")
               + optionalText(timeText) + QStringLiteral(", 客服=")
               + (isAdmin ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", 内容长度=")
               + QString::number(text.size()));
        // Skipping happens after the user and time were looked up by j, so an empty block uses up
        // its pair and later blocks keep theirs.
        if (text.isEmpty())
            continue;
        SSPanelMetronTicketComment c;
        // This content is already plain text, unlike the HTML that fromJson keeps. The id stays
        // unset, as none is read from the page.
        c.content = text;
        c.datetime = datetime;
        c.isAdmin = isAdmin;
        comments.append(c);
    }
    appLog(kTag + QStringLiteral("共解析到 %1 条评论").arg(comments.size()));
    return comments;
}

// The result is the new ticket's id, taken from "tid" in the reply. An id of 0 means that the
// panel accepted the request but no usable number was found.
QCoro::Task<SSPanelMetronResult<qint64>> SSPanelMetronTicketApi::create(QString content, QString title)
{
    try {
        // Just the content is made into an HTML paragraph; the title is sent as typed.
        const std::optional<Json> data = form({{"title", title}, {"content", paragraph(content)}});
        const HttpResponse response = co_await post(QStringLiteral("/user/ticket"), data);
        appLog(QStringLiteral("[SSPanelMetronTicketApi.create] Response: ") + QString::number(response.statusCode));
        appLog(QStringLiteral("[SSPanelMetronTicketApi.create] Body: ") + response.text());
        co_return parseResponse<qint64>(
            response,
            [](const Json *tid) -> qint64 {
                if (!tid)
                    return 0;
                // Throwing here leads to the catch below, so an id of the wrong type becomes the
                // general failure and not a ticket numbered 0.
                if (!isInteger(*tid))
                    throw PanelFormatError(QStringLiteral("tid must be an integer, got ") + jsonTypeName(*tid));
                return asInteger(*tid).value_or(0);
            },
            std::string("tid"));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[SSPanelMetronTicketApi.create] Error: ") + errorText(e));
    }
    co_return SSPanelMetronResult<qint64>::failure(QStringLiteral("创建工单失败，请稍后重试"));
}

QCoro::Task<SSPanelMetronResult<bool>> SSPanelMetronTicketApi::reply(QString content, qint64 id)
{
    try {
        const std::optional<Json> data = form({{"content", paragraph(content)}});
        const QString path = QStringLiteral("/user/ticket/%1").arg(id);
        const HttpResponse response = co_await post(path, data);
        appLog(QStringLiteral("[SSPanelMetronTicketApi.reply] Response: ") + QString::number(response.statusCode));
        appLog(QStringLiteral("[SSPanelMetronTicketApi.reply] Body: ") + response.text());
        // The converter ignores its argument, since no data is expected; whether the reply counts
        // as a success is left to parseResponse.
        co_return parseResponse<bool>(response, [](const Json *) { return true; });
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[SSPanelMetronTicketApi.reply] Error: ") + errorText(e));
    }
    co_return SSPanelMetronResult<bool>::failure(QStringLiteral("回复工单失败，请稍后重试"));
}

// Uses the same path as reply, and the PUT method sets the two apart. After success a ticket read
// earlier still holds its old status, so the caller has to fetch again or update it.
QCoro::Task<SSPanelMetronResult<bool>> SSPanelMetronTicketApi::close(qint64 id)
{
    try {
        // Status "0" is the closed value of SSPanelMetronTicket, and the text is a phrase
        // parseTicketHtml recognises as closed. It is a fixed string without markup characters and
        // is sent without paragraph.
        const Json data = form({{"status", QStringLiteral("0")}, {"content", QStringLiteral("工单已关闭")}});
        const QString path = QStringLiteral("/user/ticket/%1").arg(id);
        const HttpResponse response = co_await put(path, data);
        appLog(QStringLiteral("[SSPanelMetronTicketApi.close] Response: ") + QString::number(response.statusCode));
        appLog(QStringLiteral("[SSPanelMetronTicketApi.close] Body: ") + response.text());
        co_return parseResponse<bool>(response, [](const Json *) { return true; });
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[SSPanelMetronTicketApi.close] Error: ") + errorText(e));
    }
    co_return SSPanelMetronResult<bool>::failure(QStringLiteral("关闭工单失败，请稍后重试"));
}

}  // namespace tamsel
