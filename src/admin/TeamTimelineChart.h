#pragma once

#include "presence/TeamPresence.h"

#include <QAbstractScrollArea>

// One row of the timeline: an attendant's day, with the figures beside it.
struct TimelineRow
{
    QString name;
    MemberDay day;
};

// The drawing of the team's day: a row per attendant with their name, their online stretches as
// bars on a 00:00 to 24:00 axis, and the day's total, first "ON" and last "OFF"; on today's view a
// line marks the current time. Hovering a bar shows its start, end and remark.
class TeamTimelineChart : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit TeamTimelineChart(QWidget* parent = nullptr);

    // nowMs: wallClockMs of the current time when `day` is today, otherwise negative. The scroll
    // position stays where it was.
    void setRows(QDate day, const QList<TimelineRow>& rows, qint64 nowMs);
    const QList<TimelineRow>& rows() const { return m_rows; }
    QDate day() const { return m_day; }

    static constexpr int RowHeight = 24;
    static constexpr int HeaderHeight = 26;
    static constexpr int NameWidth = 180;
    static constexpr int FigureWidth = 82;

    // In viewport coordinates: the time axis across a row, a bar, the current-time line's x (-1 when
    // there is none).
    int axisLeft() const;
    int axisWidth() const;
    int xOf(qint64 wallMs) const;
    QRect barRect(int row, int bar) const;
    int nowX() const;
    QRect rowRect(int row) const;
    // The text shown on hovering the point, empty over no bar.
    QString toolTipAt(const QPoint& viewportPos) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    class Header;
    void updateScrollRange();
    void paintHeader(QPainter& painter, int width) const;
    QString elidedName(int row, int width) const;

    Header* m_header = nullptr;
    QDate m_day;
    qint64 m_nowMs = -1;
    QList<TimelineRow> m_rows;
};
