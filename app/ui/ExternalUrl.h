#pragma once

#include <QString>

namespace tamsel {

class UrlLauncher;

// Opens the address outside the application when the launcher can open it
// (web, mail, Telegram); anything else, or text that is no address, does
// nothing. No message either way. True when it was handed on.
bool openExternalUrl(UrlLauncher &launcher, const QString &url);

}  // namespace tamsel
