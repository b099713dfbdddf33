#pragma once

#include <QString>

namespace tamsel {

// The data folder name: the second-to-last dot-separated part of an application identifier.
QString appDataDirName(const QString &applicationId);
// The data folder name of this application ("tesmer"), shared by the core home
// folder and the TUN device name.
const QString &appDataDirName();

// The user's profile folder: USERPROFILE. Off Windows, where it is normally
// unset, HOME stands in; empty when neither is set.
QString profileDir();
// The core's working folder: the profile folder, "/.config/" and the data folder
// name. Off Windows it is empty when no profile folder is known: the core's
// files never land in a folder under the root.
QString coreHomeDir();
// Where older versions kept the core's folder.
QString legacyCoreHomeDir();
// Creates the core home folder with its parents; throws CoreError when it cannot.
QString ensureCoreHomeDir();

}  // namespace tamsel
