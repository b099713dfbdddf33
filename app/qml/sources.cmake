list(APPEND APP_QML
    qml/Main.qml
    qml/AuthCheckerPage.qml
    qml/RoutePlaceholder.qml
    qml/CoreWarningDialog.qml
    qml/ConfigNoticeDialog.qml
)
