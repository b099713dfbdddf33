import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The code field and its send button. The button takes taps only while no
// send runs and `countdown` is 0; meanwhile it shows the seconds left ("59s")
// or a spinner. Its parts are named `<objectPrefix>.code` and `<objectPrefix>.sendCode`.
//
//     VerificationCodeRow { objectPrefix: "register"; text: state.code; onTextEdited: state.code = text
//                           countdown: state.countdown; isSendingCode: state.isSendingCode; onSendCode: state.sendCode() }
Item {
    id: row
    property alias text: codeField.text
    property bool isDark: Theme.dark
    property bool isSendingCode: false
    property int countdown: 0
    property string objectPrefix: ""
    readonly property bool canSend: !isSendingCode && countdown === 0
    // What the button shows: the send text, or the seconds left.
    readonly property string sendLabel: countdown > 0 ? countdown + "s"
                                      : Texts.revision >= 0 ? Texts.t("sendCode") : ""
    signal sendCode()
    signal textEdited()
    implicitHeight: Math.max(codeField.implicitHeight, 52)

    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors
    readonly property color primary: themeColors.primary
    readonly property color primaryDark: themeColors.primaryDark

    AuthTextField {
        id: codeField
        objectName: row.objectPrefix + ".code"
        anchors.left: parent.left
        anchors.right: sendButton.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        isDark: row.isDark
        hint: Texts.revision >= 0 ? Texts.t("emailVerificationCode") : ""
        onTextEdited: row.textEdited()
    }

    Rectangle {
        id: sendButton
        objectName: row.objectPrefix + ".sendCode"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 100
        height: 52
        radius: 14
        enabled: row.canSend
        color: row.canSend ? Qt.rgba(row.primary.r, row.primary.g, row.primary.b, row.isDark ? 0.2 : 0.1)
             : row.isDark ? Qt.rgba(1, 1, 1, 0.1) : "#EEEEEE"
        border.width: row.canSend ? 1 : 0
        border.color: Qt.rgba(row.primary.r, row.primary.g, row.primary.b, row.isDark ? 0.3 : 0.2)

        Label {
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 6
            visible: !row.isSendingCode
            text: row.sendLabel
            color: row.canSend ? (row.isDark ? row.primary : row.primaryDark)
                 : row.isDark ? Qt.rgba(1, 1, 1, 0.5) : "#9E9E9E"
            font.pixelSize: 14
            font.weight: Font.Medium
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        LoadingIndicator {
            anchors.centerIn: parent
            width: 20
            height: 20
            lineWidth: 2
            visible: row.isSendingCode
            color: row.isDark ? "#FFFFFF" : row.primary
        }

        TapHandler {
            enabled: row.canSend
            onTapped: row.sendCode()
        }
    }
}
