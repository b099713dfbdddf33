list(APPEND APP_QML
    ui/PageBackground.qml
    ui/PageHeader.qml
    ui/GlassCard.qml
    ui/WindowFrame.qml
    ui/VectorIcon.qml
    ui/Toasts.qml
    ui/ToastHost.qml
)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Toasts.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
