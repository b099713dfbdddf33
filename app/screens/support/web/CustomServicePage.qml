import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The custom customer-service page: the template with the user's data, from a
// private file that goes when the page closes.
Page {
    id: page
    objectName: "page.custom-page"
    required property string bridgeData
    background: null

    CustomPageState {
        id: pageState
        title: Texts.revision >= 0 ? Texts.t("customerService") : ""
        bridgeData: page.bridgeData
    }

    WebPageFrame {
        anchors.fill: parent
        holder: pageState
        localPage: true
        loadingText: Texts.revision >= 0 ? Texts.t("connectingToCustomerService") : ""
    }
}
