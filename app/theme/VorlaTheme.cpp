/*
 * Puts a new theme record in force, logs four of its fields and signals the change, in that order.
 */
#include "theme/VorlaTheme.h"

#include "util/Log.h"

namespace tamsel {

namespace {

QString rawOrNull(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}

}  // namespace

void VorlaTheme::update(ThemeConfig theme)
{
    // Stored before the signal, so that a slot calling current() already reads the new record.
    m_current = std::move(theme);
    appLog(QStringLiteral("[VorlaTheme] 配置已更新: primary=") + rawOrNull(m_current.primary)
           + QStringLiteral(", darkBg=") + rawOrNull(m_current.darkBackground) + QStringLiteral(", lightBg=")
           + rawOrNull(m_current.lightBackground) + QStringLiteral(", csIcon=")
           + rawOrNull(m_current.brandCustomerServiceIcon));
    emit changed(m_current);
}

}  // namespace tamsel
