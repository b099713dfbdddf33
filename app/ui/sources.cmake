list(APPEND APP_SOURCES
    ui/ExternalUrl.h ui/ExternalUrl.cpp
)
list(APPEND APP_QML
    ui/PageBackground.qml
    ui/GlowOrbs.qml
    ui/PageHeader.qml
    ui/GlassCard.qml
    ui/ShadowBox.qml
    ui/PrimaryButton.qml
    ui/RefreshButton.qml
    ui/LoadingIndicator.qml
    ui/WindowFrame.qml
    ui/WindowButtons.qml
    ui/WindowControlButton.qml
    ui/WindowsTitleBar.qml
    ui/TitleBarButton.qml
    ui/VectorIcon.qml
    ui/Glyphs.qml
    ui/ToastHost.qml
    ui/DialogHost.qml
    ui/ConfirmDialog.qml
    ui/BottomSheet.qml
    ui/RichTextView.qml
    ui/NetworkImage.qml
    ui/GuidedTour.qml
)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Glyphs.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
