#pragma once

#include "TeamTimelineChart.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class Connection;
class QComboBox;
class QDateEdit;
class ElidedLabel;
class QToolButton;
class QPushButton;

// The administrator's view of the team's presence on one day, read-only. It reads the day afresh
// when shown, when the day or the sector changes and every few seconds while it is on screen, and
// exports a range of days to a CSV file. Every reading and every export is an administrator's only:
// each checks the type of the attendant signed in at that moment.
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
    // Forgets what was read and stops re-reading until a day is shown again: the one who read it
    // signs out.
    void forget();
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
    ElidedLabel* statusLabel() const { return m_status; }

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
    ElidedLabel* m_status = nullptr;
    QStringList m_sectors; // the choices the sector box offers besides "all"
    QTimer m_timer;
    bool m_loading = false;
};
