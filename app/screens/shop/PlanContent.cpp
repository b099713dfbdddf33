/*
 * Sorts a plan's description into one of four kinds and prepares what can be shown of it.
 * setContent detects the kind once and stores the feature rows or the converted HTML, so the
 * getters and toJson only read finished results. Detection looks at the outer shape of the text
 * and does not promise that it parses: a text can be json and still have no rows.
 */
#include "screens/shop/PlanContent.h"

#include "util/RichText.h"

#include <QVariantMap>

namespace tamsel {

PlanContent::Type PlanContent::detectType(const QString &content)
{
    if (content.isEmpty())
        return Type::text;
    // The tests run from narrow to broad and the first match wins. "[x]" is json although it does
    // not parse, and "a < b > c" is html, even if it also has markdown marks.
    const QString s = content.trimmed();
    if (s.startsWith(u'[') && s.endsWith(u']'))
        return Type::json;
    if (s.contains(u'<') && s.contains(u'>'))
        return Type::html;
    // List marks count only after a line break: "- a" alone is plain text, while "- a\n- b" is
    // markdown. A leading # is enough by itself.
    if (s.startsWith(u'#') || s.contains(u"\n#") || s.contains(u"\n- ") || s.contains(u"\n* ") || s.contains(u"\n1. "))
        return Type::markdown;
    return Type::text;
}

QString PlanContent::typeName(Type type)
{
    switch (type) {
    case Type::json:
        return QStringLiteral("json");
    case Type::html:
        return QStringLiteral("html");
    case Type::markdown:
        return QStringLiteral("markdown");
    case Type::text:
        break;
    }
    return QStringLiteral("text");
}

QList<PlanContent::Feature> PlanContent::features(const QString &content)
{
    if (detectType(content) != Type::json)
        return {};
    const std::optional<Json> parsed = tryParseJson(content.toStdString());
    if (!parsed || !parsed->is_array())
        return {};
    QList<Feature> out;
    // A missing key keeps the field's default, so {"feature":"A"} is supported. A wrong type, such
    // as "support":1, drops the whole list, not just that element.
    for (const Json &element : *parsed) {
        if (!element.is_object())
            return {};
        Feature f;
        if (const auto it = element.find("feature"); it != element.end()) {
            if (!it->is_string())
                return {};
            f.feature = QString::fromStdString(it->get<std::string>());
        }
        if (const auto it = element.find("support"); it != element.end()) {
            if (!it->is_boolean())
                return {};
            f.support = it->get<bool>();
        }
        out.append(f);
    }
    return out;
}

void PlanContent::setContent(const QString &content)
{
    // QString() equals "" in Qt, so comparing alone would swallow a first empty content. The null
    // test lets that one through and changed is emitted.
    if (content == m_content && !m_content.isNull())
        return;
    m_content = content;
    m_type = detectType(content);
    m_features = features(content);
    // Cleared first, because json and text assign nothing below and would otherwise keep the HTML
    // of the previous content.
    m_html.clear();
    if (m_type == Type::html)
        m_html = RichText::fromHtml(content);
    else if (m_type == Type::markdown)
        m_html = RichText::fromMarkdown(content);
    emit changed();
}

QVariantList PlanContent::rows() const
{
    QVariantList out;
    for (const Feature &f : m_features)
        out.append(QVariantMap{{QStringLiteral("feature"), f.feature}, {QStringLiteral("support"), f.support}});
    return out;
}

Json PlanContent::toJson() const
{
    Json j = Json::object();
    j["kind"] = kind().toStdString();
    Json rows = Json::array();
    for (const Feature &f : m_features) {
        Json r = Json::object();
        r["feature"] = f.feature.toStdString();
        r["support"] = f.support;
        rows.push_back(r);
    }
    j["rows"] = rows;
    j["html"] = m_html.toStdString();
    return j;
}

}  // namespace tamsel
