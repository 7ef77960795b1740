#pragma once

#include "TeamTimeline.h"

#include <QAbstractScrollArea>
#include <QTimer>
#include <QWidget>

#include <functional>

class Connection;
class QComboBox;
class QDateEdit;
class QLabel;
class QToolButton;
class QPushButton;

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

// The administrator's view of the team's presence on one day, read-only. It reads the day afresh
// when shown, when the day or the sector changes and every few seconds while it is on screen, and
// exports a range of days to a CSV file.
class TeamTimelinePage : public QWidget
{
    Q_OBJECT
public:
    explicit TeamTimelinePage(QWidget* parent = nullptr);

    void bindConnection(Connection* connection) { m_connection = connection; }
    // How often the day is read again while it is on screen; 0 or less: never.
    void setRefreshSeconds(int seconds);
    // The moment taken as now (the tests fix it); the clock by default.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Reads the day and shows it; errors reach the standard error report.
    void showDay(QDate day);
    void showToday();
    // Reads the shown day again, keeping the scroll position. Throws DbError.
    void reread();
    // Forgets what was read (another attendant signs in).
    void clear();
    // Exports the days first..last of the chosen sector to `path`; a failure is reported in a box.
    // Returns whether the file was written.
    bool exportTo(QDate first, QDate last, const QString& path);

    bool mayRefreshNow() const;
    bool refreshActive() const { return m_timer.isActive(); }

    TeamTimelineChart* chart() const { return m_chart; }
    QDateEdit* dateEdit() const { return m_date; }
    QComboBox* sectorBox() const { return m_sector; }
    QToolButton* previousDayButton() const { return m_previous; }
    QToolButton* nextDayButton() const { return m_next; }
    QPushButton* exportButton() const { return m_export; }
    QLabel* statusLabel() const { return m_status; }

private:
    void load(QDate day);
    void fillSectors();
    void showRows();
    void tick();
    void exportClicked();
    QDateTime now() const;

    Connection* m_connection = nullptr;
    std::function<QDateTime()> m_clock;
    TeamPresence m_team;
    TeamTimelineChart* m_chart = nullptr;
    QDateEdit* m_date = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QPushButton* m_today = nullptr;
    QComboBox* m_sector = nullptr;
    QPushButton* m_export = nullptr;
    QLabel* m_status = nullptr;
    QStringList m_sectors; // the choices the sector box offers besides "all"
    QTimer m_timer;
    bool m_loading = false;
};
