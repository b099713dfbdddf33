import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The registration page: the panel's settings decide the user-name field, the
// domain list, the code row and whether the invite code is required. Every
// message is a toast.
Page {
    id: page
    objectName: "page.register"
    background: null
    readonly property alias registerState: form
    readonly property bool isDark: Theme.dark

    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors

    RegisterState {
        id: form
        onMessage: text => Toasts.showAuthMessage(text)
        onReplaceRoute: route => Navigator.replace(route)
    }

    // While the settings load: the background, a spinner and the title bar only.
    Loader {
        anchors.fill: parent
        active: form.isLoadingConfig
        sourceComponent: Item {
            AuthDarkBackground {
                anchors.fill: parent
                visible: Theme.dark
            }
            AuthLightBackground {
                anchors.fill: parent
                visible: !Theme.dark
            }
            LoadingIndicator {
                objectName: "register.progress"
                anchors.centerIn: parent
                width: 36
                height: 36
                lineWidth: 3
                color: Theme.primary
            }
            WindowsTitleBar {
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
            }
        }
    }

    AuthPageLayout {
        anchors.fill: parent
        visible: !form.isLoadingConfig
        isDark: page.isDark
        objectPrefix: "register"
        showLanguage: form.languageButton

        Item { width: 1; height: 16 }

        AuthTitle {
            width: parent.width
            isDark: page.isDark
            text: Texts.revision >= 0 ? Texts.t("registerTitle") : ""
        }

        Item { width: 1; height: 28 }

        Column {
            width: parent.width
            spacing: 14

            AuthTextField {
                objectName: "register.name"
                visible: form.showsNameField
                width: parent.width
                isDark: page.isDark
                hint: Texts.revision >= 0 ? Texts.t("nickname") : ""
                text: form.name
                onTextEdited: form.name = text
            }

            AuthTextField {
                id: emailField
                objectName: "register.email"
                width: parent.width
                isDark: page.isDark
                readonly property bool withDomains: form.emailSuffixes.length > 0
                hint: Texts.revision < 0 ? "" : withDomains ? Texts.t("emailUsername") : Texts.t("email")
                // The name before "@" is plain text.
                inputMethodHints: withDomains ? Qt.ImhNoAutoUppercase : Qt.ImhEmailCharactersOnly
                // The domain list sits at the end of the reading direction; its room with it.
                leftPadding: withDomains && LayoutMirroring.enabled ? 20 + domainRow.width + 8 : 20
                rightPadding: withDomains && !LayoutMirroring.enabled ? 20 + domainRow.width + 8 : 20
                text: form.email
                onTextEdited: form.email = text

                Row {
                    id: domainRow
                    visible: emailField.withDomains
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2

                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "@"
                        color: emailField.textColor
                        font.pixelSize: 16
                    }

                    ComboBox {
                        id: domains
                        objectName: "register.domain"
                        anchors.verticalCenter: parent.verticalCenter
                        model: form.emailSuffixes
                        currentIndex: form.selectedSuffixIndex
                        onActivated: index => form.selectedSuffix = form.emailSuffixes[index]
                        implicitContentWidthPolicy: ComboBox.WidestText
                        flat: true
                        font.pixelSize: 16
                        Material.foreground: emailField.textColor
                        popup.background: Rectangle {
                            radius: 12
                            color: page.isDark ? page.themeColors.darkSurfaceVariant : "#FFFFFF"
                        }
                    }
                }
            }

            VerificationCodeRow {
                objectPrefix: "register"
                visible: form.requiresEmailCode
                width: parent.width
                isDark: page.isDark
                text: form.emailCode
                onTextEdited: form.emailCode = text
                countdown: form.countdown
                isSendingCode: form.isSendingCode
                onSendCode: form.sendCode()
            }

            AuthTextField {
                objectName: "register.password"
                width: parent.width
                isDark: page.isDark
                isPassword: true
                obscure: form.obscurePassword
                hint: Texts.revision >= 0 ? Texts.t("password") : ""
                text: form.password
                onTextEdited: form.password = text
                onToggleObscure: form.obscurePassword = !form.obscurePassword
            }

            AuthTextField {
                objectName: "register.confirm"
                width: parent.width
                isDark: page.isDark
                isPassword: true
                obscure: form.obscureConfirm
                hint: Texts.revision >= 0 ? Texts.t("confirmPassword") : ""
                text: form.confirmation
                onTextEdited: form.confirmation = text
                onToggleObscure: form.obscureConfirm = !form.obscureConfirm
            }

            AuthTextField {
                objectName: "register.invite"
                width: parent.width
                isDark: page.isDark
                hint: Texts.revision < 0 ? "" : form.requiresInviteCode ? Texts.t("inviteCodeRequired")
                                                                        : Texts.t("inviteCodeOptional")
                text: form.inviteCode
                onTextEdited: form.inviteCode = text
            }
        }

        Item { width: 1; height: 28 }

        AuthSubmitButton {
            objectName: "register.submit"
            width: parent.width
            isDark: page.isDark
            isLoading: form.isLoading
            label: Texts.revision >= 0 ? Texts.t("registerAction") : ""
            onPressed: form.submit()
        }

        bottomLink: [
            AuthBottomLink {
                objectName: "register.login"
                anchors.horizontalCenter: parent.horizontalCenter
                isDark: page.isDark
                prompt: Texts.revision >= 0 ? Texts.t("alreadyHaveAccount") : ""
                linkText: Texts.revision >= 0 ? Texts.t("login") : ""
                onTapped: Navigator.replace("/login")
            }
        ]
    }
}
