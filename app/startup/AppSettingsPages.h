#pragma once

#include "desktop/UpdateManager.h"
#include "desktop/UpdatePresenter.h"
#include "platform/SaveFileDialog.h"
#include "platform/SignatureCheck.h"
#include "screens/account/settings/SettingsPagesContext.h"

#include <QList>
#include <QSslCertificate>

#include <functional>

namespace tamsel {

// The self-update and the pages that reach it (user settings, about), as the
// composition root builds them.
struct AppSettingsPages {
    struct Peers {
        SystemCommands &commands;
        std::function<QString()> userAgent;
        QList<QSslCertificate> extraCertificates;
        std::function<QString()> downloadsFolder;
        UiHost &ui;
        std::function<const S &()> texts;
        std::function<QCoro::Task<>()> requestExit;
        // The desktop's when none.
        SaveFileDialog *saveDialog;
        UserSettingsDeps userSettings;
        // Its dialog opener and save dialog are filled in here.
        std::function<AboutDeps(std::function<QCoro::Task<bool>(UpdateOffer)>, SaveFileDialog &)> about;
    };

    explicit AppSettingsPages(Peers peers)
        : manager({peers.commands, signatures, peers.userAgent, peers.extraCertificates, peers.downloadsFolder}),
          presenter(peers.ui, {manager, peers.texts, peers.requestExit})
    {
        context.userSettings.emplace(peers.userSettings);
        context.about.emplace(peers.about([this](UpdateOffer offer) { return presenter.show(std::move(offer)); },
                                          peers.saveDialog ? *peers.saveDialog : desktopSaveDialog));
    }

    StandinSignatureCheck signatures;
    DesktopSaveFileDialog desktopSaveDialog;
    UpdateManager manager;
    UpdatePresenter presenter;
    SettingsPagesContext context;
};

}  // namespace tamsel
