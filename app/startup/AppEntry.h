#pragma once

#include <QString>
#include <QUrl>

namespace tamsel {

// Where the application's QML module lives inside the library.
QString qmlImportPath();
QUrl mainQmlUrl();

// Runs the application until its window is gone; returns the exit code.
int runApp(int argc, char **argv);

}  // namespace tamsel
