/*
 * Turns daily traffic records into the geometry and texts of a chart with an upload and a download
 * bar per day. setRecords stores the days oldest first and picks one axis for both bars; heights
 * follow from that axis, horizontal positions from the width given to setWidth. touch and release
 * move a single touched index, from which the tooltip's text and place are computed on demand.
 */
#include "screens/account/traffic/TrafficChartModel.h"

#include "l10n/S.h"
#include "net/v2board/PanelJson.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace tamsel {
namespace {

constexpr double kMb = 1048576.0;

// The calendar day in the machine's local time zone, so the same record can fall on different days
// on different machines.
QDate localDate(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).date();
}

}  // namespace

TrafficChartModel::TrafficChartModel(std::function<const S &()> texts, QObject *parent)
    : QAbstractListModel(parent), m_texts(std::move(texts))
{}

// Picks the top and the step in MB for the largest value. 230 gives a top of 300 in steps of 100,
// and 1500 a top of 1500 in steps of 500. Above 5120 there are four steps of whole GB: 10000 /
// 4096 rounds up to 3, so the step is 3072 and the top 12288.
TrafficChartModel::Axis TrafficChartModel::axisFor(double m)
{
    if (m <= 100)
        return {100, 20};
    if (m <= 500)
        return {std::ceil(m / 100) * 100, 100};
    // Up to 1024 MB the scale stops at 1000: a bar of 1000-1024 MB passes the top line.
    if (m <= 1024)
        return {1000, 200};
    if (m <= 2048)
        return {std::ceil(m / 500) * 500, 500};
    if (m <= 5120)
        return {std::ceil(m / 1024) * 1024, 1024};
    const double step = std::ceil(m / 4096) * 1024;
    return {4 * step, step};
}

// Switches to GB from 1024 MB, with one decimal unless the value is whole: 1000 is "1000M", 1500
// is "1.5G" and 3072 is "3G".
QString TrafficChartModel::axisLabel(double mb)
{
    if (mb == 0)
        return QStringLiteral("0");
    if (mb < 1024)
        return QString::number(qint64(mb)) + u'M';
    const double gb = mb / 1024;
    if (gb == std::floor(gb))
        return QString::number(qint64(gb)) + u'G';
    return QString::number(gb, 'f', 1) + u'G';
}

int TrafficChartModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : int(m_days.size());
}

QVariant TrafficChartModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int i = index.row();
    switch (role) {
    case DayRole:
        return QString::number(localDate(m_days.at(i).recordAt).day());
    case CenterRole:
        return center(i);
    case UpXRole:
        // The upload bar ends one unit left of the centre and the download bar starts one unit
        // right of it, which leaves a gap of two.
        return center(i) - barWidth() - 1;
    case DownXRole:
        return center(i) + 1;
    case UpHeightRole:
        return upHeight(i);
    case DownHeightRole:
        return downHeight(i);
    default:
        return {};
    }
}

QHash<int, QByteArray> TrafficChartModel::roleNames() const
{
    return {{DayRole, "day"},     {CenterRole, "center"},     {UpXRole, "upX"},
            {DownXRole, "downX"}, {UpHeightRole, "upHeight"}, {DownHeightRole, "downHeight"}};
}

void TrafficChartModel::setRecords(const QList<TrafficLogRecord> &newestFirst)
{
    beginResetModel();
    m_days = newestFirst;
    // Row 0 becomes the oldest day, so time runs from left to right.
    std::reverse(m_days.begin(), m_days.end());
    qint64 largest = 0;
    for (const TrafficLogRecord &r : m_days)
        largest = std::max({largest, r.u, r.d});
    // Set before the reset ends, because views then read heights that depend on the axis. An empty
    // list gives 0 and so the smallest axis, 100 by 20.
    m_axis = axisFor(double(largest) / kMb);
    // The touched index pointed into the old list and might be out of range in the new one.
    m_touched = -1;
    endResetModel();
    emit scaleChanged();
    emit tooltipChanged();
}

void TrafficChartModel::setWidth(double width)
{
    if (width == m_width)
        return;
    m_width = width;
    // Heights do not depend on the width, so only the horizontal roles are announced.
    if (!m_days.isEmpty())
        emit dataChanged(index(0), index(int(m_days.size()) - 1), {CenterRole, UpXRole, DownXRole});
    emit scaleChanged();
    emit tooltipChanged();
}

QStringList TrafficChartModel::leftTexts() const
{
    QStringList out;
    // The small tolerance keeps a rounding error from dropping the top label. A top of 300 with a
    // step of 100 gives 0, 100M, 200M and 300M.
    for (double mb = 0; mb <= m_axis.topMb + 1e-9; mb += m_axis.stepMb)
        out.append(axisLabel(mb));
    return out;
}

QVariantList TrafficChartModel::leftLabels() const
{
    QVariantList out;
    int k = 0;
    for (const QString &text : leftTexts()) {
        // y grows downwards: label 0 sits at the bottom of the plot and the last one at kTopGap.
        const double y = kTopGap + kPlotHeight * (1 - k * m_axis.stepMb / m_axis.topMb);
        out.append(QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("y"), y}});
        ++k;
    }
    return out;
}

QStringList TrafficChartModel::bottomTexts() const
{
    QStringList out;
    for (const TrafficLogRecord &r : m_days)
        out.append(QString::number(localDate(r.recordAt).day()));
    return out;
}

double TrafficChartModel::heightOf(qint64 bytes) const
{
    // Linear in the axis: 150 MB under a top of 300 takes half of kPlotHeight.
    return kPlotHeight * (double(bytes) / kMb) / m_axis.topMb;
}

double TrafficChartModel::upHeight(int i) const
{
    return heightOf(m_days.at(i).u);
}

double TrafficChartModel::downHeight(int i) const
{
    return heightOf(m_days.at(i).d);
}

double TrafficChartModel::center(int i) const
{
    // Each day gets an equal slot and its centre is the middle of it: 300 units for 30 days put
    // the first centre 5 past kLeftAxis. The lower bounds cover a width smaller than the axis and
    // an empty list.
    const double plot = std::max(0.0, m_width - kLeftAxis);
    return kLeftAxis + (i + 0.5) * plot / std::max<qsizetype>(1, m_days.size());
}

void TrafficChartModel::touch(int i, bool upload)
{
    // An index out of range is ignored and leaves the current tooltip in place.
    if (i < 0 || i >= m_days.size())
        return;
    m_touched = i;
    m_touchedUp = upload;
    emit tooltipChanged();
}

void TrafficChartModel::release()
{
    if (m_touched < 0)
        return;
    m_touched = -1;
    emit tooltipChanged();
}

QString TrafficChartModel::tooltip() const
{
    if (m_touched < 0)
        return {};
    const TrafficLogRecord &r = m_days.at(m_touched);
    const QDate date = localDate(r.recordAt);
    const S &s = m_texts();
    return s.monthDay(date.month(), date.day()) + u'\n' + (m_touchedUp ? s.upload() : s.download())
           + QStringLiteral(": ") + formatBytes(m_touchedUp ? r.u : r.d);
}

double TrafficChartModel::tooltipX() const
{
    return m_touched < 0 ? 0 : center(m_touched);
}

double TrafficChartModel::tooltipY() const
{
    if (m_touched < 0)
        return 0;
    const double bar = m_touchedUp ? upHeight(m_touched) : downHeight(m_touched);
    // The top edge of the touched bar, measured downwards like the label positions.
    return kTopGap + kPlotHeight - bar;
}

Json TrafficChartModel::toJson() const
{
    if (m_days.isEmpty())
        return nullptr;
    const auto texts = [](const QStringList &list) {
        Json a = Json::array();
        for (const QString &s : list)
            a.push_back(s.toStdString());
        return a;
    };
    Json j = Json::object();
    // The axis values are whole numbers of MB, so the cast loses nothing.
    j["topMb"] = qint64(m_axis.topMb);
    j["stepMb"] = qint64(m_axis.stepMb);
    j["left"] = texts(leftTexts());
    j["bottom"] = texts(bottomTexts());
    j["barWidth"] = barWidth();
    j["labelSize"] = labelSize();
    j["rotated"] = rotated();
    // Split at the line break that tooltip puts between the date and the amount.
    j["tooltip"] = m_touched < 0 ? Json(nullptr) : texts(tooltip().split(u'\n'));
    return j;
}

}  // namespace tamsel
