#pragma once

#include "util/Json.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tamsel {

// A plan's description as the purchase sheet shows it: plain text, a JSON
// list of features, or markdown or HTML passed through the one sanitiser, so
// that a panel's text never runs script or opens anything but a web link.
class PlanContent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY changed)
    // "text", "json", "html" or "markdown".
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    // [{feature, support}] of a json text that reads; empty otherwise.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // The sanitised HTML of html and markdown texts; empty otherwise.
    Q_PROPERTY(QString html READ html NOTIFY changed)

public:
    enum class Type { text, json, html, markdown };
    struct Feature {
        QString feature;
        bool support = true;
        bool operator==(const Feature &) const = default;
    };

    explicit PlanContent(QObject *parent = nullptr) : QObject(parent) {}

    static Type detectType(const QString &content);
    static QString typeName(Type type);
    // Every element must read, or there are none.
    static QList<Feature> features(const QString &content);

    QString content() const { return m_content; }
    void setContent(const QString &content);
    QString kind() const { return typeName(m_type); }
    QVariantList rows() const;
    QString html() const { return m_html; }

    // {kind, rows [{feature, support}], html}
    Json toJson() const;

signals:
    void changed();

private:
    QString m_content;
    Type m_type = Type::text;
    QList<Feature> m_features;
    QString m_html;
};

}  // namespace tamsel
