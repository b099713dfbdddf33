#pragma once

#include "screens/account/options/OptionsScreenContext.h"
#include "screens/shop/RowListModel.h"
#include "util/Json.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QStringList>

namespace tamsel {

// The preview of one remote rule list: its host as the title, a filter over
// the cached lines, the count shown of all, and a copy of every line.
class RulesPreviewState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY changed)
    Q_PROPERTY(QStringList lines READ lines WRITE setLines NOTIFY changed)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(int shown READ shown NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(tamsel::RowListModel *shownLines READ shownLines CONSTANT)

public:
    explicit RulesPreviewState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;
    void start(OptionsScreenContext &context);

    QString url() const { return m_url; }
    void setUrl(const QString &url);
    QStringList lines() const { return m_lines; }
    void setLines(const QStringList &lines);
    QString filter() const { return m_filter; }
    // Stored in lower case; a line matches when its lower-cased text contains it.
    void setFilter(const QString &text);
    QString title() const;
    int shown() const { return m_shown->count(); }
    int total() const { return int(m_lines.size()); }
    QString countText() const;
    RowListModel *shownLines() const { return m_shown; }

    // Every line, whatever the filter.
    Q_INVOKABLE void copyAll();

    // What the tool prints under "rulesPreview".
    Json toJson() const;

signals:
    void changed();

private:
    void rebuild();

    OptionsScreenContext::Services *m_services = nullptr;
    QString m_url;
    QStringList m_lines;
    QString m_filter;
    RowListModel *m_shown;
};

}  // namespace tamsel
