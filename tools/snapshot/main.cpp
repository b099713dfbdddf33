// ui_snapshot: drives the application's root view from outside and renders a page to PNG.

#include "SnapshotOptions.h"
#include "SnapshotRun.h"

#include "startup/WebEngineSetup.h"

#include <QApplication>

#include <cstdio>
#include <variant>

int main(int argc, char **argv)
{
    tamsel::prepareWebEngine();
    QApplication app(argc, argv);
    const auto parsed = tamsel::snapshot::parseOptions(QApplication::arguments().mid(1));
    if (const auto *error = std::get_if<tamsel::snapshot::UsageError>(&parsed)) {
        std::fprintf(stderr, "ui_snapshot: %s\n", qPrintable(error->message));
        return 2;
    }
    // The shell's start-up sets the style and the fonts, as for the application.
    return tamsel::snapshot::SnapshotRun(std::get<tamsel::snapshot::Options>(parsed)).run();
}
