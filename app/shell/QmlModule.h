#pragma once

#include <QString>
#include <QUrl>

namespace tamsel {

// Where the application's QML module lives inside the library.
QString qmlImportPath();
QUrl appQmlUrl(const QString &fileName);
QUrl mainQmlUrl();

}  // namespace tamsel
