/*
 * Loads extra certificates from PEM files and reports on the settings, about and update parts of
 * the app. The page holders come from the scene and count only while shown; the update manager and
 * its presenter come from the shell, whatever page is in front.
 */
#include "SettingsSnapshot.h"

#include "SnapshotScene.h"

#include "desktop/UpdateDialogState.h"
#include "desktop/UpdateManager.h"
#include "screens/account/settings/AboutState.h"
#include "screens/account/settings/UserSettingsState.h"
#include "startup/AppEntry.h"
#include "startup/AppSettingsPages.h"

#include <QFile>
#include <QQuickItem>

#include <stdexcept>

namespace tamsel::snapshot {
QList<QSslCertificate> certificatesFrom(const QStringList &files)
{
    QList<QSslCertificate> all;
    for (const QString &path : files) {
        QFile file(path);
        const QList<QSslCertificate> found = file.open(QIODevice::ReadOnly)
                                                 ? QSslCertificate::fromData(file.readAll(), QSsl::Pem)
                                                 : QList<QSslCertificate>();
        // A file that cannot be opened and one without a PEM certificate both give an empty list,
        // so one test covers them. The throw also drops what earlier files gave.
        if (found.isEmpty())
            throw std::runtime_error(("--ca: no PEM certificate in " + path).toStdString());
        all += found;
    }
    return all;
}

void addSettingsKeys(Json &line, const SnapshotScene &scene, AppShell &shell)
{
    if (const auto *settings =
            shownHolder<UserSettingsState>(scene, QStringLiteral("page.user-settings"), "settingsState"))
        line["userSettings"] = settings->toJson();
    if (const auto *about = shownHolder<AboutState>(scene, QStringLiteral("page.about"), "aboutState"))
        line["about"] = about->toJson();
    if (const UpdateDialogState *update = shell.settingsPages().presenter.current())
        line["update"] = update->toJson();
}

bool settingsBusy(const SnapshotScene &scene, AppShell &shell)
{
    if (shell.settingsPages().manager.inFlight() > 0)
        return true;
    // The about page's requests count only while it is shown, unlike the manager's above.
    if (const auto *about = shownHolder<AboutState>(scene, QStringLiteral("page.about"), "aboutState");
        about && (about->inFlight() > 0 || about->geodataUpdating()))
        return true;
    return false;
}

bool updateDialogShown(AppShell &shell)
{
    const UpdateDialogState *update = shell.settingsPages().presenter.current();
    // A state can be present without being open, so both are tested; addSettingsKeys asks for
    // presence alone.
    return update && update->isOpen();
}

}  // namespace tamsel::snapshot
