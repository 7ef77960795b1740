#pragma once

#include "presence/OnlineTime.h"

#include <QDateTime>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class Connection;
class ElidedLabel;
class QPushButton;
class QTableView;
class QTimer;

// A log time as the history shows it: "dd/MM/yyyy HH:mm:ss", no milliseconds.
QString logTimeText(const QVariant& value);

// Draws the history's DATA column in the form of logTimeText.
class LogTimeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
};

// Draws the history's STATUS column without the blanks the fixed-length column pads it with.
class LogStatusDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
};

// The history grid reads on one line per row, times in the form above; its time and status columns
// are as wide as their texts' forms and the remark takes the rest of the width, at every reading.
void setUpPresenceGrid(QTableView* grid, int timeColumn, int statusColumn);

// The top of the history: the attendant's online time today and over the last seven days, which
// go on counting while an "ON" is open, and where that open time began. When an administrator reads
// someone else's history, a title names whose it is and says it only reads, and a button leads
// back to the list.
class OnlineTimePanel : public QWidget
{
    Q_OBJECT
public:
    explicit OnlineTimePanel(QWidget* parent = nullptr);

    // Reads the attendant's recent rows once and shows the figures; `name` is given when the history
    // is someone else's.
    void showFor(Connection* connection, const QString& attendantId, const QString& name);
    void clear();
    // The figures line.
    QString text() const;
    // Where the figures take the time from: the current time unless a test gives another clock.
    void setClock(std::function<QDateTime()> clock);

signals:
    void backToList();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateFigures();

    ElidedLabel* m_title = nullptr;
    ElidedLabel* m_figures = nullptr;
    QPushButton* m_back = nullptr;
    QTimer* m_tick = nullptr;
    // The rows read when the view was opened: the figures are worked out from them again each tick.
    QList<PresenceMark> m_marks;
    bool m_showing = false;
    std::function<QDateTime()> m_clock;
};
