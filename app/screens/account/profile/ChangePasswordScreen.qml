import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The change-password page: the current password, the new one twice, the
// submit button and the tips. Its state lives in ChangePasswordState.
Page {
    id: page
    objectName: "page.change-password"
    background: null
    readonly property alias holder: form
    readonly property var themeColors: Theme.colors
    readonly property color textPrimary: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    readonly property color muted: Theme.dark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    ChangePasswordState {
        id: form
    }

    // A label over a password field with a leading icon and, when it has a
    // visibility switch, a trailing eye.
    component PasswordField: ColumnLayout {
        id: entry
        property string label: ""
        property string hint: ""
        property string fieldName: ""
        property string toggleName: ""
        property bool obscure: true
        property bool hasToggle: false
        property string glyph: "lock"
        // An inline component does not see the page's ids.
        readonly property var themeColors: Theme.colors
        readonly property color textPrimary: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
        readonly property color muted: Theme.dark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
        property string error: ""
        property string text: ""
        signal edited(string text)
        signal toggle()
        spacing: 8

        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            text: entry.label
            font.pixelSize: 14
            font.weight: Font.Medium
            color: entry.textPrimary
        }
        TextField {
            objectName: entry.fieldName
            Layout.fillWidth: true
            text: entry.text
            placeholderText: entry.hint
            echoMode: entry.obscure ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            selectByMouse: true
            inputMethodHints: Qt.ImhHiddenText | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            color: entry.textPrimary
            font.pixelSize: 15
            leftPadding: LayoutMirroring.enabled ? (entry.hasToggle ? 48 : 16) : 44
            rightPadding: LayoutMirroring.enabled ? 44 : (entry.hasToggle ? 48 : 16)
            topPadding: 14
            bottomPadding: 14
            onTextEdited: entry.edited(text)
            background: Rectangle {
                radius: 12
                color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.9)
                border.width: 1
                border.color: entry.error.length > 0 ? "#EF4444"
                            : parent.activeFocus ? entry.themeColors.primary
                            : Theme.dark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.08)
            }
            VectorIcon {
                x: LayoutMirroring.enabled ? parent.width - width - 14 : 14
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                glyph: entry.glyph
                color: entry.muted
            }
            Item {
                objectName: entry.toggleName
                visible: entry.hasToggle
                x: LayoutMirroring.enabled ? 8 : parent.width - width - 8
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                VectorIcon {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    glyph: entry.obscure ? "eyeOff" : "eye"
                    color: entry.muted
                }
                TapHandler {
                    onTapped: entry.toggle()
                }
            }
        }
        Label {
            Layout.fillWidth: true
            visible: entry.error.length > 0
            horizontalAlignment: Text.AlignLeft
            text: entry.error
            font.pixelSize: 12
            color: "#EF4444"
        }
    }

    PageBackground {
        anchors.fill: parent

        WindowFrame {
            anchors.fill: parent

            PageHeader {
                id: header
                width: parent.width
                title: Texts.revision >= 0 ? Texts.t("changePasswordTitle") : ""
            }

            Flickable {
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                contentHeight: column.implicitHeight + 40
                clip: true

                ColumnLayout {
                    id: column
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 0

                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        text: Texts.revision >= 0 ? Texts.t("changePasswordTitle") : ""
                        font.pixelSize: 24
                        font.weight: Font.Bold
                        color: page.textPrimary
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        Layout.bottomMargin: 32
                        horizontalAlignment: Text.AlignLeft
                        text: Texts.revision >= 0 ? Texts.t("enterCurrentAndNewPassword") : ""
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: page.muted
                    }

                    PasswordField {
                        Layout.fillWidth: true
                        label: Texts.revision >= 0 ? Texts.t("currentPassword") : ""
                        hint: Texts.revision >= 0 ? Texts.t("enterCurrentPassword") : ""
                        fieldName: "changePassword.current"
                        glyph: "lock"
                        text: form.currentPassword
                        onEdited: text => form.currentPassword = text
                    }
                    PasswordField {
                        Layout.fillWidth: true
                        Layout.topMargin: 16
                        label: Texts.revision >= 0 ? Texts.t("newPassword") : ""
                        hint: Texts.revision >= 0 ? Texts.t("enterNewPasswordMin8") : ""
                        fieldName: "changePassword.new"
                        toggleName: "changePassword.toggleNew"
                        hasToggle: true
                        glyph: "key"
                        obscure: form.obscureNewPassword
                        text: form.newPassword
                        onEdited: text => form.newPassword = text
                        onToggle: form.toggleNewPassword()
                    }
                    PasswordField {
                        Layout.fillWidth: true
                        Layout.topMargin: 16
                        label: Texts.revision >= 0 ? Texts.t("confirmNewPassword") : ""
                        hint: Texts.revision >= 0 ? Texts.t("reEnterNewPassword") : ""
                        fieldName: "changePassword.confirm"
                        toggleName: "changePassword.toggleConfirm"
                        hasToggle: true
                        glyph: "key"
                        obscure: form.obscureConfirm
                        error: form.confirmMismatchText
                        text: form.confirmPassword
                        onEdited: text => form.confirmPassword = text
                        onToggle: form.toggleConfirm()
                    }

                    Rectangle {
                        objectName: "changePassword.submit"
                        Layout.fillWidth: true
                        Layout.topMargin: 24
                        Layout.preferredHeight: 52
                        radius: 14
                        enabled: form.canSubmit
                        color: form.isFormValid ? "transparent" : "#9E9E9E"
                        gradient: form.isFormValid ? validFill : null
                        Gradient {
                            id: validFill
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: page.themeColors.primary }
                            GradientStop {
                                position: 1
                                color: Qt.rgba(page.themeColors.primary.r, page.themeColors.primary.g,
                                               page.themeColors.primary.b, 0.9)
                            }
                        }
                        Label {
                            anchors.centerIn: parent
                            visible: !form.isSubmitting
                            text: Texts.revision >= 0 ? Texts.t("confirmChange") : ""
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                        LoadingIndicator {
                            anchors.centerIn: parent
                            visible: form.isSubmitting
                            width: 24
                            height: 24
                            color: "white"
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: form.tapSubmit()
                        }
                    }

                    GlassCard {
                        Layout.fillWidth: true
                        Layout.topMargin: 32
                        Layout.bottomMargin: 40
                        margin: ({ left: 0, top: 0, right: 0, bottom: 0 })
                        Column {
                            width: parent.width
                            spacing: 6
                            Row {
                                spacing: 8
                                VectorIcon {
                                    width: 20
                                    height: 20
                                    glyph: "info"
                                    color: page.themeColors.primary
                                }
                                Label {
                                    text: Texts.revision >= 0 ? Texts.t("passwordRequirements") : ""
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                    color: page.textPrimary
                                }
                            }
                            Item { width: 1; height: 6 }
                            // qmllint disable unqualified
                            Repeater {
                                model: ["newPasswordMinLength8", "passwordStrengthHint", "reloginWithNewPassword"]
                                Label {
                                    id: tip
                                    required property string modelData
                                    width: parent.width
                                    horizontalAlignment: Text.AlignLeft
                                    text: "• " + (Texts.revision >= 0 ? Texts.t(tip.modelData) : "")
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 13
                                    color: page.muted
                                }
                            }
                            // qmllint enable unqualified
                        }
                    }
                }
            }
        }
    }
}
