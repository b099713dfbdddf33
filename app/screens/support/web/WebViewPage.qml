import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// A customer-service address (Crisp, the Chatwoot web chat) in the browser view.
Page {
    id: page
    objectName: "page.webview"
    // The route hands over the page's title and address; the title is the Page's own.
    required property string url
    background: null

    WebViewState {
        id: pageState
        title: page.title
        address: page.url
    }

    WebPageFrame {
        anchors.fill: parent
        holder: pageState
        loadingText: Texts.revision >= 0 ? Texts.t("nowLoading") : ""
    }
}
