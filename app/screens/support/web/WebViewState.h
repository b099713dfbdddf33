#pragma once

#include "screens/support/web/WebPageState.h"

namespace tamsel {

// The web page of a customer-service address (Crisp, the Chatwoot web chat).
class WebViewState : public tamsel::WebPageState {
    Q_OBJECT
    QML_ELEMENT
    // The address to load, from the page's route.
    Q_PROPERTY(QString address READ url WRITE setAddress NOTIFY changed)
public:
    using WebPageState::WebPageState;

    void setAddress(const QString &address) { setUrl(address); }
    QString kind() const override { return QStringLiteral("webview"); }

protected:
    QCoro::Task<> prepare() override;
    QString logPrefix() const override { return QStringLiteral("[WindowsWebView] "); }
};

}  // namespace tamsel
