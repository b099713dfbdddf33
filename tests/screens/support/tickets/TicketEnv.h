#pragma once

#include "screens/UserEnv.h"
#include "screens/support/tickets/TicketScreenContext.h"
#include "shell/Navigator.h"
#include "shell/RecordingUiHost.h"

#include <QUrlQuery>

namespace testscreens {

// The ticket pages' services over the application's panel stack against
// tesmer-fakepanel, a recording UiHost and a navigator without a view.
struct TicketEnv {
    // A view's navigator and UiHost when given, else a navigator that no view carries and a recording host.
    explicit TicketEnv(const Json &scenario, Json config = Json::object(), Navigator *viewNavigator = nullptr,
                       UiHost *viewHost = nullptr)
        : users(scenario, std::move(config)), navigator(viewNavigator ? *viewNavigator : ownNavigator),
          host(viewHost ? *viewHost : ui)
    {
        if (!viewNavigator)
            ownNavigator.setAttached(true);
    }

    UserEnv users;
    Navigator ownNavigator{nullptr};
    RecordingUiHost ui;
    Navigator &navigator;
    UiHost &host;
    TicketScreenContext context{{users.clock, users.config, users.stack->registry.ticketApi(), users.stack->services,
                                 users.user(), navigator, host, [this]() -> const S & { return *users.texts; }}};

    const S &texts() const { return *users.texts; }
    int requests(const QString &panelPath) const { return users.requests(panelPath); }

    // The fields of the last request to that path: its JSON body, else its form.
    QVariantMap lastFields(const QString &panelPath) const { return lastRequestFields(users.panel, panelPath); }
    QString lastMethod(const QString &panelPath) const
    {
        QString method;
        for (const Json &r : users.panel.records()) {
            if (QString::fromStdString(r.value("panelPath", std::string())) == panelPath)
                method = QString::fromStdString(r.value("method", std::string()));
        }
        return method;
    }
};

}  // namespace testscreens
