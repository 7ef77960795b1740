#pragma once

#include <QStyledItemDelegate>
#include <QWidget>

class Connection;
class QLabel;
class QTableView;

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

// The history grid reads on one line per row, times in the form above; its time and status columns
// are as wide as their texts' forms and the remark takes the rest of the width, at every reading.
void setUpPresenceGrid(QTableView* grid, int timeColumn);

// The line above the history: the attendant's online time today and over the last seven days.
class OnlineTimePanel : public QWidget
{
    Q_OBJECT
public:
    explicit OnlineTimePanel(QWidget* parent = nullptr);

    // Reads the attendant's recent rows and shows the figures; `name` is given when the history is
    // someone else's (an administrator reading it) and then heads the line.
    void showFor(Connection* connection, const QString& attendantId, const QString& name);
    void clear();
    QString text() const;

private:
    QLabel* m_label = nullptr;
};
