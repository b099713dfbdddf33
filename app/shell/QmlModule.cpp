/*
 * Builds the resource URLs of the application's QML files from one fixed folder and a file name.
 */
#include "shell/QmlModule.h"

namespace tamsel {

QString qmlImportPath()
{
    return QStringLiteral("qrc:/qt/qml");
}

QUrl appQmlUrl(const QString &fileName)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Tesmer/App/") + fileName);
}

QUrl mainQmlUrl()
{
    return appQmlUrl(QStringLiteral("Main.qml"));
}

}  // namespace tamsel
