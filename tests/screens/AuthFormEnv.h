#pragma once

#include "l10n/S.h"
#include "net/HttpClient.h"
#include "screens/UserEnv.h"
#include "screens/auth/AuthScreenContext.h"
#include "shell/Navigator.h"
#include "util/Clock.h"

#include <QSignalSpy>
#include <QStringList>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace testscreens {

using namespace tamsel;

using TextOf = QString (S::*)() const;

// A registration or reset page's state over the application's panel stack,
// with a clock of its own that moves only when told to.
template<typename State>
struct AuthPage {
    explicit AuthPage(UserEnv &env)
        : context({clock, env.stack->auth, env.tokens, *env.store.storage, env.preferences, env.config, navigator,
                   env.customerService, env.stack->registry.guestApi(), env.stack->services,
                   [&env]() -> const S & { return *env.texts; }}),
          state(std::make_unique<State>()), messages(state.get(), &State::message),
          routes(state.get(), &State::replaceRoute), changed(state.get(), &State::changed)
    {
        state->start(context);
    }

    QStringList shown() const
    {
        QStringList out;
        for (const QList<QVariant> &signal : messages)
            out << signal.at(0).toString();
        return out;
    }
    QStringList replaced() const
    {
        QStringList out;
        for (const QList<QVariant> &signal : routes)
            out << signal.at(0).toString();
        return out;
    }
    // The page goes away as a popped page does.
    void close() { state.reset(); }

    ManualClock clock;
    Navigator navigator{nullptr};
    AuthScreenContext context;
    std::unique_ptr<State> state;
    QSignalSpy messages;
    QSignalSpy routes;
    QSignalSpy changed;
};

// Every request the panel saw on one path.
inline QList<Json> requestsTo(const UserEnv &env, const QString &panelPath)
{
    QList<Json> out;
    for (const Json &r : env.panel.records()) {
        if (r.value("panelPath", std::string()) == panelPath.toStdString())
            out << r;
    }
    return out;
}

// A request's fields: a JSON body's members, or a form's.
inline QVariantMap fieldsOf(const Json &record)
{
    const std::string body = record.value("body", std::string());
    QVariantMap out;
    if (const std::optional<Json> json = tryParseJson(body); json && json->is_object()) {
        for (const auto &[key, value] : json->items())
            out.insert(QString::fromStdString(key), textForm(value));
        return out;
    }
    const QUrlQuery form(QString::fromStdString(body).replace(u'+', QStringLiteral("%20")));
    for (const auto &[key, value] : form.queryItems(QUrl::FullyDecoded))
        out.insert(key, value);
    return out;
}

// The demo account on each panel family.
inline Json demoV2boardScenario()
{
    return parseJson(std::string_view(R"({"family": "v2board", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "token": "tok-demo",
                      "authData": "Bearer demo-auth"}]})"));
}

inline Json demoMetronScenario(Json routes = Json::array())
{
    Json s = parseJson(std::string_view(R"({"family": "sspanelMetron", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "session": "sess-demo"}]})"));
    s["routes"] = std::move(routes);
    return s;
}

inline Json panelRoute(const char *method, const char *path, Json replies)
{
    return Json::object({{"method", method}, {"path", path}, {"replies", std::move(replies)}});
}

// Until no request of the application is on its way.
inline bool networkQuiet()
{
    return testutil::waitUntil([] { return HttpClient::inFlightTotal() == 0; });
}

}  // namespace testscreens
