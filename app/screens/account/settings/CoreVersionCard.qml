import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmer.App

// The versions of the application and of the running core, the state of the
// last update check and its button.
GlassCard {
    id: card
    required property AboutState about
    readonly property CoreVersionState core: card.about.core
    readonly property color textPrimary: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    readonly property color textSecondary: Theme.dark ? Qt.rgba(1, 1, 1, 0.6) : Qt.rgba(0, 0, 0, 0.6)
    height: rows.implicitHeight + 48

    // Qt 6.4 has no bound component behaviour: the component reads the file's ids.
    // qmllint disable unqualified
    component VersionRow: RowLayout {
        id: versionRow
        property string labelKey: ""
        property string value: ""
        property string placeholderKey: "loading"
        // A small spinner in place of the placeholder while the value is asked for.
        property bool spinnerWhileEmpty: false
        width: parent ? parent.width : 0
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            text: Texts.revision >= 0 ? Texts.t(versionRow.labelKey) : ""
            color: card.textSecondary
        }
        Label {
            visible: versionRow.value.length > 0 || !versionRow.spinnerWhileEmpty
            text: versionRow.value.length > 0 ? versionRow.value : (Texts.revision >= 0 ? Texts.t(versionRow.placeholderKey) : "")
            textFormat: Text.PlainText
            color: card.textPrimary
        }
        LoadingIndicator {
            objectName: versionRow.objectName + ".spinner"
            visible: versionRow.value.length === 0 && versionRow.spinnerWhileEmpty
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            color: Theme.primary
            lineWidth: 2
        }
    }

    Column {
        id: rows
        width: parent.width
        spacing: 12
        RowLayout {
            width: parent.width
            spacing: 8
            VectorIcon {
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                glyph: "info"
                color: Theme.primary
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: Texts.revision >= 0 ? Texts.t("versionInfo") : ""
                color: card.textPrimary
                font.bold: true
                font.pixelSize: 16
            }
        }
        VersionRow {
            objectName: "about.appVersion"
            labelKey: "appVersion"
            value: card.about.appVersion
            spinnerWhileEmpty: true
        }
        VersionRow {
            objectName: "about.coreVersion"
            labelKey: "coreVersion"
            value: card.core ? card.core.version : ""
        }
        Label {
            visible: card.about.updateChecked && card.about.offerVersion.length === 0
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            text: Texts.revision >= 0 ? Texts.t("alreadyUpToDate") : ""
            color: Theme.primary
        }
        Label {
            visible: card.about.offerVersion.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            text: Texts.revision >= 0 ? Texts.f("newAppVersion", [card.about.offerVersion]) : ""
            textFormat: Text.PlainText
            color: "#FF9800"
        }
        PrimaryButton {
            objectName: "about.checkUpdate"
            width: parent.width
            height: 44
            label: Texts.revision >= 0 ? Texts.t(card.about.checkingUpdate ? "checking" : "checkUpdate") : ""
            isLoading: card.about.checkingUpdate
            onPressed: card.about.tapCheckUpdate()
        }
    }
}
