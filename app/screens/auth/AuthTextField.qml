import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The sign-in pages' single-line field. In password mode the text hides behind
// "•" while `obscure` holds and an eye button at the end asks for the other
// state through toggleObscure; the field never changes `obscure` itself.
//
//     AuthTextField { text: state.email; onTextEdited: state.email = text; hint: Texts.t("email") }
TextField {
    id: field
    property string hint: ""
    property bool isDark: Theme.dark
    property bool isPassword: false
    property bool obscure: true
    // The sign-in page gives the theme's colours instead.
    property color textColor: isDark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    property color hintColor: isDark ? Qt.rgba(1, 1, 1, 0.5) : "#BDBDBD"
    property color eyeColor: hintColor
    property string eyeObjectName: ""
    signal toggleObscure()

    placeholderText: hint
    placeholderTextColor: hintColor
    color: textColor
    font.pixelSize: 16
    selectByMouse: true
    echoMode: isPassword && obscure ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    inputMethodHints: isPassword ? Qt.ImhHiddenText | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                                 : Qt.ImhEmailCharactersOnly
    // The eye button sits at the end of the reading direction.
    leftPadding: isPassword && LayoutMirroring.enabled ? 20 + eye.width + 8 : 20
    rightPadding: isPassword && !LayoutMirroring.enabled ? 20 + eye.width + 8 : 20
    topPadding: 20
    bottomPadding: 20

    background: Rectangle {
        radius: 14
        color: field.isDark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.9)
        border.width: 1
        border.color: field.activeFocus ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.6)
                    : field.isDark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.08)
    }

    Item {
        id: eye
        objectName: field.eyeObjectName
        visible: field.isPassword
        width: 30
        height: 30
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter

        VectorIcon {
            anchors.centerIn: parent
            width: 22
            height: 22
            glyph: field.obscure ? "eyeOff" : "eye"
            color: field.eyeColor
        }
        TapHandler {
            onTapped: field.toggleObscure()
        }
    }
}
