// ui_snapshot: renders a page of the real root view to PNG for a person to look at.

#include "SnapshotOptions.h"
#include "SnapshotRun.h"

#include "theme/AppFonts.h"

#include <QApplication>
#include <QQuickStyle>

#include <cstdio>
#include <variant>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const auto parsed = tamsel::snapshot::parseOptions(QApplication::arguments().mid(1));
    if (const auto *error = std::get_if<tamsel::snapshot::UsageError>(&parsed)) {
        std::fprintf(stderr, "ui_snapshot: %s\n", qPrintable(error->message));
        return 2;
    }
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tamsel::AppFonts::install();
    return tamsel::snapshot::SnapshotRun(std::get<tamsel::snapshot::Options>(parsed)).run();
}
