/*
 * Puts the version service behind the interface start-up uses. Begin and complete pass straight
 * through; the check awaits the service's result and copies four of its fields into the offer
 * type.
 */
#pragma once

#include "config/VersionService.h"
#include "shell/StartupServices.h"

namespace tamsel {

// Start-up's view of the update offer and its gate.
class VersionUpdateCheck final : public UpdateCheck {
public:
    explicit VersionUpdateCheck(VersionService &service) : m_service(service) {}

    void beginUpdateCheck() override { m_service.beginUpdateCheck(); }
    QCoro::Task<std::optional<UpdateOffer>> checkForUpdate() override { return offerFrom(m_service); }
    void completeUpdateCheck() override { m_service.completeUpdateCheck(); }

private:
    // The suspended coroutine refers to the service, not to this adapter.
    static QCoro::Task<std::optional<UpdateOffer>> offerFrom(VersionService &service)
    {
        const std::optional<UpdateCheckResult> result = co_await service.checkForUpdate();
        // No result stays no offer.
        if (!result)
            co_return std::nullopt;
        co_return UpdateOffer{result->latestVersion, result->releaseNotes, result->isMandatory, result->downloadUrl};
    }

    VersionService &m_service;
};

}  // namespace tamsel
