/*
 * Filters the given lines into a row model and reports how many remain. New lines and a new filter
 * both lead to rebuild, while the services serve only the count text and the copy, so the
 * properties may be set before start.
 */
#include "screens/account/options/RulesPreviewState.h"

#include "l10n/S.h"
#include "platform/Clipboard.h"
#include "screens/account/options/CustomRulesScreenState.h"
#include "shell/UiHost.h"

namespace tamsel {

RulesPreviewState::RulesPreviewState(QObject *parent) : QObject(parent), m_shown(new RowListModel({"line"}, this)) {}

void RulesPreviewState::componentComplete()
{
    if (OptionsScreenContext *context = OptionsScreenContext::of(qmlEngine(this)))
        start(*context);
}

// The signal makes bindings read countText again, which was empty without services.
void RulesPreviewState::start(OptionsScreenContext &context)
{
    m_services = &context.services;
    emit changed();
}

void RulesPreviewState::setUrl(const QString &url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit changed();
}

void RulesPreviewState::setLines(const QStringList &lines)
{
    if (m_lines == lines)
        return;
    m_lines = lines;
    rebuild();
}

// Compared after lower-casing, so changing "Ads" to "ads" rebuilds nothing.
void RulesPreviewState::setFilter(const QString &text)
{
    const QString lower = text.toLower();
    if (m_filter == lower)
        return;
    m_filter = lower;
    rebuild();
}

// Keeps order, duplicates and original case: the filter "ads" keeps "ADS.example" as written, and
// an empty filter keeps every line. The model is filled before the signal because shown() reads
// its count.
void RulesPreviewState::rebuild()
{
    QList<QVariantMap> rows;
    for (const QString &line : m_lines) {
        if (m_filter.isEmpty() || line.toLower().contains(m_filter))
            rows.append({{QStringLiteral("line"), line}});
    }
    m_shown->setRows(std::move(rows));
    emit changed();
}

QString RulesPreviewState::title() const
{
    return CustomRulesScreenState::hostOf(m_url);
}

QString RulesPreviewState::countText() const
{
    return m_services ? m_services->texts().enabledRulesCount(shown(), total()) : QString();
}

void RulesPreviewState::copyAll()
{
    if (!m_services)
        return;
    m_services->clipboard.setText(m_lines.join(u'\n'));
    m_services->ui.showSuccess(m_services->texts().copiedRulesCount(m_lines.size()));
}

Json RulesPreviewState::toJson() const
{
    Json lines = Json::array();
    for (const QVariantMap &row : m_shown->rows())
        lines.push_back(row.value(QStringLiteral("line")).toString().toStdString());
    return {{"title", title().toStdString()}, {"lines", std::move(lines)}, {"total", total()}};
}

}  // namespace tamsel
