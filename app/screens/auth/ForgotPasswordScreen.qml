import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The password-reset page: e-mail, new password and the mailed code; a reset
// that went through leads back to the sign-in page. Every message is a toast.
Page {
    id: page
    objectName: "page.forgot-password"
    background: null
    readonly property alias resetState: form
    readonly property bool isDark: Theme.dark

    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors
    readonly property color linkColor: isDark ? themeColors.primary : themeColors.primaryDark

    PasswordResetState {
        id: form
        onMessage: text => Toasts.showAuthMessage(text)
        onReplaceRoute: route => Navigator.replace(route)
    }

    AuthPageLayout {
        anchors.fill: parent
        isDark: page.isDark
        objectPrefix: "forgotPassword"
        showLanguage: form.languageButton

        Item { width: 1; height: page.height * 0.05 }

        AuthTitle {
            width: parent.width
            isDark: page.isDark
            text: Texts.revision >= 0 ? Texts.t("resetPassword") : ""
        }

        Item { width: 1; height: 8 }

        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.revision >= 0 ? Texts.t("enterEmailToResetPassword") : ""
            color: page.isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
            font.pixelSize: 14
        }

        Item { width: 1; height: 32 }

        Column {
            width: parent.width
            spacing: 14

            AuthTextField {
                objectName: "forgotPassword.email"
                width: parent.width
                isDark: page.isDark
                hint: Texts.revision >= 0 ? Texts.t("email") : ""
                text: form.email
                onTextEdited: form.email = text
            }

            AuthTextField {
                objectName: "forgotPassword.password"
                width: parent.width
                isDark: page.isDark
                isPassword: true
                obscure: form.obscurePassword
                hint: Texts.revision >= 0 ? Texts.t("newPassword") : ""
                text: form.password
                onTextEdited: form.password = text
                onToggleObscure: form.obscurePassword = !form.obscurePassword
            }

            VerificationCodeRow {
                objectPrefix: "forgotPassword"
                width: parent.width
                isDark: page.isDark
                text: form.emailCode
                onTextEdited: form.emailCode = text
                countdown: form.countdown
                isSendingCode: form.isSendingCode
                onSendCode: form.sendCode()
            }
        }

        Item { width: 1; height: 28 }

        AuthSubmitButton {
            objectName: "forgotPassword.submit"
            width: parent.width
            isDark: page.isDark
            isLoading: form.isLoading
            label: Texts.revision >= 0 ? Texts.t("resetPassword") : ""
            onPressed: form.submit()
        }

        bottomLink: [
            Item {
                objectName: "forgotPassword.back"
                anchors.horizontalCenter: parent.horizontalCenter
                implicitWidth: backLine.implicitWidth
                implicitHeight: backLine.implicitHeight + 8
                width: implicitWidth
                height: implicitHeight

                Row {
                    id: backLine
                    anchors.centerIn: parent
                    spacing: 4

                    VectorIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        glyph: "back"
                        color: page.linkColor
                        // The arrow points the way back in the reading direction.
                        mirror: Texts.rightToLeft
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: Texts.revision >= 0 ? Texts.t("backToLogin") : ""
                        color: page.linkColor
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                }

                TapHandler {
                    onTapped: Navigator.replace("/login")
                }
            }
        ]
    }
}
