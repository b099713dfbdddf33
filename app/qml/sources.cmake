list(APPEND APP_QML
    qml/Main.qml
)
