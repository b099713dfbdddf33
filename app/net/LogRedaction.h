#pragma once

#include "net/HeaderMap.h"
#include "util/Json.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tamsel {

// Log text of request data, headers, cookies and URLs with every credential
// replaced by "[REDACTED]". None of them changes what is sent.

inline const QString kRedacted = QStringLiteral("[REDACTED]");

// Maps: values of the credential keys hidden, nested maps walked, lists left
// as they are. A text is returned unchanged, any other value as its text form.
QString redactForLog(const std::optional<Json> &value);
// Hides "authorization" and "cookie" (any case) and every name in `alsoHidden`,
// such as the configured custom headers.
QString redactHeaders(const HeaderMap &headers, const QStringList &alsoHidden = {});
// Form data of the panel service ("auth_data" hidden).
QString redactFormData(const std::optional<Json> &data);
// Form fields of the SSPanel-Metron requests ("auth_data" shown).
QString redactFormFields(const std::optional<Json> &data);
// "null" for an empty cookie, else "[REDACTED]".
QString maskCookie(const QString &cookie);
// The URL with the values of credential query parameters hidden.
QString redactUrl(const QUrl &url);

}  // namespace tamsel
