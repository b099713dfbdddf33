#pragma once

#include "net/HeaderMap.h"
#include "net/HttpResponse.h"
#include "net/metron/SSPanelMetronResult.h"
#include "net/v2board/BaseApi.h"
#include "util/Json.h"
#include "util/Log.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace tamsel {

// The request pipeline of the SSPanel-Metron clients: form requests to the
// selected base URL with the session cookie, answers read from "ret", "msg"
// and "data". Paths go out as written: no path encryption, no "X-IV".
class SSPanelMetronBaseApi {
public:
    static inline const QString kInvalidFormat = QStringLiteral("服务器返回了无效的数据格式");
    static inline const QString kHtmlConfig = QStringLiteral("服务器返回了 HTML 页面，请检查服务器配置");
    static inline const QString kHtml = QStringLiteral("服务器返回了 HTML 页面");
    static inline const QString kEmpty = QStringLiteral("响应为空");
    static inline const QString kSignedOut = QStringLiteral("登录已过期，请重新登录");
    static inline const QString kNetworkError = QStringLiteral("网络错误，请稍后重试");

    // The data-table readings.
    enum class TableVariant { payRecords, boughtRecords, trafficLog, ticketList };

    explicit SSPanelMetronBaseApi(PanelServices services);
    virtual ~SSPanelMetronBaseApi() = default;

    std::optional<QString> sessionCookie() const;
    QCoro::Task<HeaderMap> buildHeaders(std::optional<HeaderMap> extra = std::nullopt, bool withCookie = true);
    // Transport errors reach the caller.
    QCoro::Task<HttpResponse> get(QString path, std::optional<HeaderMap> extra = std::nullopt);
    QCoro::Task<HttpResponse> post(QString path, std::optional<Json> data = std::nullopt);
    QCoro::Task<HttpResponse> put(QString path, Json data);

    // The base URL and the path as written; brackets in the query stay as they are.
    QUrl urlFor(const QString &path) const;

    // Never throws.
    template<typename T>
    static SSPanelMetronResult<T> parseResponse(const HttpResponse &response, std::function<T(const Json *)> convert,
                                                std::optional<std::string> dataKey = std::nullopt)
    {
        if (const std::optional<QString> early = precheck(response))
            return SSPanelMetronResult<T>::failure(*early);
        try {
            const Reply reply = readReply(response);
            if (reply.ret == 1) {
                const Json *value = nullptr;
                if (dataKey) {
                    value = member(reply.body, *dataKey);
                } else {
                    value = member(reply.body, "data");
                    if (!value || value->is_null())
                        value = &reply.body;
                }
                T converted = convert(value && !value->is_null() ? value : nullptr);
                return SSPanelMetronResult<T>::ok(std::move(converted), reply.msg);
            }
            return SSPanelMetronResult<T>::failure(reply.msg.value_or(QStringLiteral("请求失败")));
        } catch (const std::exception &e) {
            appLog(QStringLiteral("[SSPanelMetronBaseApi] Parse error: ") + QString::fromUtf8(e.what()));
        }
        return SSPanelMetronResult<T>::failure(kInvalidFormat);
    }

    // Errors of reading the decoded answer reach the caller.
    template<typename T>
    static SSPanelMetronResult<QList<T>> parseTableResponse(const HttpResponse &response,
                                                            std::function<T(const Json &)> row, TableVariant variant)
    {
        if (const std::optional<QString> early = tablePrecheck(response, variant))
            return SSPanelMetronResult<QList<T>>::failure(*early);
        const Json body = decodeObject(response);
        if (const std::optional<QString> error = tableError(body, variant))
            return SSPanelMetronResult<QList<T>>::failure(*error);
        const Json *data = member(body, "data");
        QList<T> rows;
        if (!data || data->is_null()) {
            logTable(variant, std::nullopt);
            return SSPanelMetronResult<QList<T>>::ok(rows);
        }
        for (const Json &element : listOf(*data))
            rows.append(row(objectOf(element)));
        logTable(variant, rows.size());
        return SSPanelMetronResult<QList<T>>::ok(rows);
    }

    static QString statusMessage(int status);
    // The texts of parseResponse for a status other than 200.
    static QString answerStatusMessage(int status);
    static std::optional<QString> extractSessionCookie(const HttpResponse &response);
    static qint64 readIntLoose(const Json *value);
    static double readDoubleLoose(const Json *value);
    // The body begins, after white space, with "<!DOCTYPE" or "<html".
    static bool isHtmlPage(const QString &body);

    // The strict readers of the record convention: null and absent give none,
    // another kind throws PanelFormatError.
    static std::optional<QString> text(const Json &object, std::string_view key);
    static std::optional<qint64> integer(const Json &object, std::string_view key);
    static std::optional<double> real(const Json &object, std::string_view key);
    static std::optional<bool> boolean(const Json &object, std::string_view key);
    static const Json &objectOf(const Json &value);
    static const Json &listOf(const Json &value);

    const PanelServices &services() const { return m_services; }

protected:
    struct Reply {
        Json body;
        std::optional<qint64> ret;
        std::optional<QString> msg;
    };
    // A JSON object whose "ret" is an integer or absent and "msg" a text or absent; throws otherwise.
    static Reply readReply(const HttpResponse &response);
    static Json decodeObject(const HttpResponse &response);

private:
    // The failures of parseResponse before the body is decoded: challenge, status, empty, HTML.
    static std::optional<QString> precheck(const HttpResponse &response);
    static std::optional<QString> tablePrecheck(const HttpResponse &response, TableVariant variant);
    static std::optional<QString> tableError(const Json &body, TableVariant variant);
    static void logTable(TableVariant variant, std::optional<qsizetype> count);
    void logRequest(const QString &method, const QUrl &url, const HeaderMap &headers,
                    const std::optional<Json> &data) const;

    PanelServices m_services;
};

}  // namespace tamsel
