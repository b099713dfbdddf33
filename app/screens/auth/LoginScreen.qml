import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The sign-in page: e-mail, password, the remember switch, the links to the
// password reset and the registration, and, when configured, the
// customer-service entry. Every message is a toast.
Page {
    id: page
    objectName: "page.login"
    background: null
    readonly property alias loginState: login
    readonly property bool isDark: Theme.dark

    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors
    readonly property color primary: themeColors.primary
    readonly property color fieldText: isDark ? themeColors.darkTextPrimary : themeColors.lightTextPrimary
    readonly property color fieldHint: isDark ? themeColors.darkTextHint : themeColors.lightTextHint

    LoginState {
        id: login
        onMessage: text => Toasts.showAuthMessage(text)
    }

    AuthPageLayout {
        id: pageLayout
        anchors.fill: parent
        isDark: page.isDark
        objectPrefix: "login"
        showLanguage: login.languageButton

        Item {
            width: parent.width
            height: page.height * 0.02
        }

        Image {
            id: appIcon
            anchors.horizontalCenter: parent.horizontalCenter
            width: 70
            height: 70
            sourceSize.width: 140
            sourceSize.height: 140
            fillMode: Image.PreserveAspectFit
            source: "qrc:/assets/images/icon/app_icon.png"

            VectorIcon {
                anchors.fill: parent
                visible: appIcon.status === Image.Error
                glyph: "appIcon"
                color: page.primary
            }
        }

        Item { width: 1; height: 40 }

        AuthTitle {
            width: parent.width
            isDark: page.isDark
            text: Texts.revision >= 0 ? Texts.t("loginTitle") : ""
        }

        Item { width: 1; height: 32 }

        AuthTextField {
            id: emailField
            objectName: "login.email"
            width: parent.width
            isDark: page.isDark
            textColor: page.fieldText
            hintColor: page.fieldHint
            hint: Texts.revision >= 0 ? Texts.t("email") : ""
            text: login.email
            onTextEdited: login.email = text
            onAccepted: passwordField.forceActiveFocus()
        }

        Item { width: 1; height: 16 }

        AuthTextField {
            id: passwordField
            objectName: "login.password"
            width: parent.width
            isDark: page.isDark
            textColor: page.fieldText
            hintColor: page.fieldHint
            isPassword: true
            obscure: login.obscurePassword
            eyeObjectName: "login.eye"
            hint: Texts.revision >= 0 ? Texts.t("password") : ""
            text: login.password
            onTextEdited: login.password = text
            onToggleObscure: login.toggleObscure()
            onAccepted: login.submitFromKeyboard()
        }

        Item { width: 1; height: 16 }

        Item {
            width: parent.width
            height: Math.max(rememberRow.height, forgot.height)

            Row {
                id: rememberRow
                objectName: "login.remember"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                Rectangle {
                    width: 20
                    height: 20
                    radius: 4
                    anchors.verticalCenter: parent.verticalCenter
                    color: login.rememberPassword ? page.primary
                         : page.isDark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.04)
                    border.width: login.rememberPassword ? 0 : 1
                    border.color: page.isDark ? Qt.rgba(1, 1, 1, 0.3) : Qt.rgba(0, 0, 0, 0.25)

                    VectorIcon {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        visible: login.rememberPassword
                        glyph: "check"
                        color: "#FFFFFF"
                        lineWidth: 2.5
                    }
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Texts.revision >= 0 ? Texts.t("rememberPassword") : ""
                    color: page.isDark ? Qt.rgba(1, 1, 1, 0.7) : "#616161"
                    font.pixelSize: 14
                }
                TapHandler {
                    onTapped: login.toggleRemember()
                }
            }

            Label {
                id: forgot
                objectName: "login.forgot"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.revision >= 0 ? Texts.t("forgotPasswordLink") : ""
                color: page.isDark ? page.primary : page.themeColors.primaryDark
                font.pixelSize: 14
                TapHandler {
                    onTapped: Navigator.pushRoute("/forgot-password")
                }
            }
        }

        Item { width: 1; height: 20 }

        AuthSubmitButton {
            objectName: "login.submit"
            width: parent.width
            isDark: page.isDark
            isLoading: login.isLoading
            label: Texts.revision >= 0 ? Texts.t("login") : ""
            onPressed: login.handleLogin()
        }

        bottomLink: [
            AuthBottomLink {
                objectName: "login.register"
                anchors.horizontalCenter: parent.horizontalCenter
                isDark: page.isDark
                prompt: Texts.revision >= 0 ? Texts.t("dontHaveAccount") : ""
                linkText: Texts.revision >= 0 ? Texts.t("registerAction") : ""
                onTapped: Navigator.pushRoute("/register")
            }
        ]

        floating: [
            ShadowBox {
                objectName: "login.customerService"
                visible: login.customerServiceButton
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: 20
                anchors.bottomMargin: 24
                width: 48
                height: 48
                radius: 24
                color: page.primary
                shadowColor: Qt.rgba(page.primary.r, page.primary.g, page.primary.b, 0.4)
                shadowBlur: 12
                shadowOffsetY: 4

                Image {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    sourceSize.width: 44
                    sourceSize.height: 44
                    source: "qrc:/assets/images/icon/svg/customer_service.svg"
                }
                TapHandler {
                    onTapped: login.openCustomerService()
                }
            }
        ]
    }
}
