#pragma once

#include "util/Json.h"

#include <QList>
#include <QSslCertificate>
#include <QStringList>

namespace tamsel {
class AppShell;
}

namespace tamsel::snapshot {

class SnapshotScene;

// The PEM certificates of these files; a file without one is an error (exit 2).
QList<QSslCertificate> certificatesFrom(const QStringList &files);
// Adds "userSettings", "about" and "update" while their page or dialog shows.
void addSettingsKeys(Json &line, const SnapshotScene &scene, AppShell &shell);
// Requests of these pages still running: the update download, the GeoIP download, the core version.
bool settingsBusy(const SnapshotScene &scene, AppShell &shell);
// The update page: the start route's update check has answered with its dialog.
bool updateDialogShown(AppShell &shell);

}  // namespace tamsel::snapshot
