import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The new-ticket form: subject, priority (not on SSPanel-Metron) and
// description; a successful submission closes the page with true.
Page {
    id: page
    objectName: "page.ticket-create"
    background: null
    readonly property TicketCreateState ticketCreateState: form

    readonly property color foreground: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    readonly property color grey: "#9E9E9E"
    readonly property var levels: [
        { level: 0, key: "low", color: "#6B7280" },
        { level: 1, key: "medium", color: "#F59E0B" },
        { level: 2, key: "high", color: "#EF4444" }
    ]

    TicketCreateState {
        id: form
    }

    TicketBackground {
        anchors.fill: parent
    }

    component SectionLabel: Label {
        font.pixelSize: 14
        font.weight: Font.Medium
        color: "#9E9E9E"
    }

    component FieldBackground: Rectangle {
        property bool focused: false
        radius: 12
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.05) : "#FFFFFF"
        border.width: focused ? 1.5 : 1
        border.color: focused ? Theme.primary : (Theme.dark ? Qt.rgba(1, 1, 1, 0.1) : "#E0E0E0")
    }

    WindowFrame {
        anchors.fill: parent

        PageHeader {
            id: header
            width: parent.width
            title: Texts.revision >= 0 ? Texts.t("createTicket") : ""
        }

        Flickable {
            id: flick
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            contentHeight: column.implicitHeight + 16 + 100
            clip: true

            ColumnLayout {
                id: column
                x: 16
                y: 16
                width: flick.width - 32
                spacing: 0

                SectionLabel {
                    text: Texts.revision >= 0 ? Texts.t("subject") : ""
                }
                TextField {
                    id: subjectField
                    objectName: "ticketCreate.subject"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    placeholderText: Texts.revision >= 0 ? Texts.t("enterTicketSubject") : ""
                    text: form.subject
                    onTextChanged: form.subject = subjectField.text
                    color: page.foreground
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 14
                    bottomPadding: 14
                    background: FieldBackground {
                        focused: subjectField.activeFocus
                    }
                }

                ColumnLayout {
                    visible: form.priorityShown
                    Layout.fillWidth: true
                    Layout.topMargin: 20
                    spacing: 0

                    SectionLabel {
                        text: Texts.revision >= 0 ? Texts.t("priority") : ""
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        spacing: 12

                        // Qt 6.4 has no bound component behaviour: the chips read the page's ids.
                        // qmllint disable unqualified
                        Repeater {
                            model: page.levels
                            delegate: Rectangle {
                                id: chip
                                required property var modelData
                                readonly property bool selected: form.level === modelData.level
                                readonly property color tint: modelData.color
                                objectName: "ticketCreate.level." + modelData.level
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                implicitHeight: chipLabel.implicitHeight + 24
                                radius: 10
                                color: selected ? Qt.rgba(tint.r, tint.g, tint.b, 0.15)
                                                : (Theme.dark ? Qt.rgba(1, 1, 1, 0.05) : "#FFFFFF")
                                border.width: selected ? 1.5 : 1
                                border.color: selected ? tint : (Theme.dark ? Qt.rgba(1, 1, 1, 0.1) : "#E0E0E0")

                                Label {
                                    id: chipLabel
                                    anchors.centerIn: parent
                                    text: Texts.revision >= 0 ? Texts.t(chip.modelData.key) : ""
                                    font.pixelSize: 14
                                    font.weight: chip.selected ? Font.DemiBold : Font.Normal
                                    color: chip.selected ? chip.tint : page.grey
                                }
                                TapHandler {
                                    onTapped: form.level = chip.modelData.level
                                }
                            }
                        }
                        // qmllint enable unqualified
                    }
                }

                SectionLabel {
                    Layout.topMargin: 20
                    text: Texts.revision >= 0 ? Texts.t("description") : ""
                }
                TextArea {
                    id: descriptionField
                    objectName: "ticketCreate.description"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    // Up to eight lines, then it scrolls.
                    Layout.preferredHeight: Math.min(descriptionField.implicitHeight,
                                                     8 * descriptionField.font.pixelSize * 1.5
                                                     + descriptionField.topPadding + descriptionField.bottomPadding)
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    placeholderText: Texts.revision >= 0 ? Texts.t("describeIssueInDetail") : ""
                    text: form.description
                    onTextChanged: form.description = descriptionField.text
                    color: page.foreground
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 14
                    bottomPadding: 14
                    background: FieldBackground {
                        focused: descriptionField.activeFocus
                    }
                }

                PrimaryButton {
                    objectName: "ticketCreate.submit"
                    Layout.fillWidth: true
                    Layout.topMargin: 32
                    Layout.preferredHeight: 52
                    enabled: !form.submitting
                    opacity: enabled ? 1 : 0.6
                    label: Texts.revision >= 0 ? Texts.t(form.submitting ? "submitting" : "submitTicket") : ""
                    onPressed: form.submit()
                }
            }
        }
    }
}
