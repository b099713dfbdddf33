#pragma once

#include "net/v2board/TrafficLogRecord.h"
#include "util/Json.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace tamsel {

class S;

// The daily grouped bar chart of the traffic log: one row per day, oldest
// first, with its two bars laid out for the chart's width; the axis scale and
// labels; the touched bar's tooltip.
class TrafficChartModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY scaleChanged)
    // The drawing width; the bars follow it.
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY scaleChanged)
    Q_PROPERTY(double barWidth READ barWidth NOTIFY scaleChanged)
    Q_PROPERTY(int labelSize READ labelSize NOTIFY scaleChanged)
    Q_PROPERTY(bool rotated READ rotated NOTIFY scaleChanged)
    // [{text, y}], bottom up; the grid lines are at the same heights.
    Q_PROPERTY(QVariantList leftLabels READ leftLabels NOTIFY scaleChanged)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY tooltipChanged)
    Q_PROPERTY(double tooltipX READ tooltipX NOTIFY tooltipChanged)
    Q_PROPERTY(double tooltipY READ tooltipY NOTIFY tooltipChanged)

public:
    static constexpr double kHeight = 200;
    static constexpr double kLeftAxis = 36;
    static constexpr double kBottomAxis = 24;
    // Room above the top line for a bar that passes it.
    static constexpr double kTopGap = 8;
    static constexpr double kPlotHeight = kHeight - kBottomAxis - kTopGap;

    enum Role { DayRole = Qt::UserRole + 1, CenterRole, UpXRole, DownXRole, UpHeightRole, DownHeightRole };

    struct Axis {
        double topMb = 100;
        double stepMb = 20;
        bool operator==(const Axis &) const = default;
    };

    explicit TrafficChartModel(std::function<const S &()> texts, QObject *parent = nullptr);

    // The axis for the largest daily value in megabytes.
    static Axis axisFor(double maxMb);
    // A left label of a value in megabytes: "0", "20M", "1.5G", "3G".
    static QString axisLabel(double mb);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The records newest first, as the page holds them.
    void setRecords(const QList<TrafficLogRecord> &newestFirst);
    int count() const { return int(m_days.size()); }
    double width() const { return m_width; }
    void setWidth(double width);
    const Axis &axis() const { return m_axis; }
    double barWidth() const { return m_days.size() > 20 ? 4 : 6; }
    int labelSize() const { return m_days.size() > 15 ? 8 : 10; }
    bool rotated() const { return m_days.size() >= 16; }
    QStringList leftTexts() const;
    QVariantList leftLabels() const;
    QStringList bottomTexts() const;
    // The bars' heights in pixels.
    double upHeight(int i) const;
    double downHeight(int i) const;
    double center(int i) const;

    // A touch on day `i`'s upload or download bar shows its tooltip.
    Q_INVOKABLE void touch(int i, bool upload);
    Q_INVOKABLE void release();
    QString tooltip() const;
    double tooltipX() const;
    double tooltipY() const;

    // {"topMb", "stepMb", "left", "bottom", "barWidth", "labelSize", "rotated", "tooltip"}; null without days.
    Json toJson() const;

signals:
    void scaleChanged();
    void tooltipChanged();

private:
    double heightOf(qint64 bytes) const;

    std::function<const S &()> m_texts;
    QList<TrafficLogRecord> m_days;
    Axis m_axis;
    double m_width = 0;
    int m_touched = -1;
    bool m_touchedUp = true;
};

}  // namespace tamsel
