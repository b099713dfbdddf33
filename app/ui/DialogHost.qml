import QtQuick
import QtQuick.Controls
import Tesmer.App

// Opens the dialogs and sheets that state holders ask UiHost for and tells it
// how each one ended: with the popup's answer, or none when it was closed
// another way (a tap outside, Escape).
Item {
    id: host
    objectName: "dialogHost"

    // Open popups by ticket.
    property var popups: ({})

    function finish(ticket: int) {
        const popup = host.popups[ticket]
        if (!popup)
            return
        delete host.popups[ticket]
        UiHost.dialogClosed(ticket, popup.answer)
        popup.destroy()
    }

    Connections {
        target: UiHost
        function onDialogRequested(ticket: int, url: string, properties: var, dismissible: bool) {
            const component = Qt.createComponent(url)
            const popup = component.status === Component.Ready ? component.createObject(host, properties) : null
            if (!popup) {
                UiHost.dialogClosed(ticket, undefined)
                return
            }
            popup.closePolicy = dismissible ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.NoAutoClose
            host.popups[ticket] = popup
            // The host may be gone first when the window closes with a dialog open.
            popup.closed.connect(() => {
                if (host)
                    host.finish(ticket)
            })
            popup.open()
        }
        function onDialogCloseRequested(ticket: int) {
            const popup = host.popups[ticket]
            if (popup)
                popup.close()
        }
    }

    Component.onCompleted: UiHost.attached = true
    Component.onDestruction: UiHost.attached = false
}
