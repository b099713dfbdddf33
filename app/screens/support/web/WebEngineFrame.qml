import QtQuick
import QtWebEngine
import Tesmer.App

// The browser view of the customer-service pages, loaded on its own so that a
// page whose engine cannot start closes with a message instead of failing to open.
WebEngineView {
    id: view
    objectName: "webPage.view"
    required property WebPageState holder
    // Local pages may reach the network (the custom page loads its widget) but never local files.
    required property bool localPage

    url: view.holder.url
    settings.localContentCanAccessFileUrls: !view.localPage
    settings.localContentCanAccessRemoteUrls: true
    onLoadingChanged: request => view.holder.loadingChanged(request.status)
    onTitleChanged: view.holder.pageTitle = view.title
    // The page's own console is the provider's business, not the application's log.
    onJavaScriptConsoleMessage: (level, message, lineNumber, sourceID) => {}
}
