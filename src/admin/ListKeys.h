#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

class QTableView;

// A list of rows (one row selected at a time) driven by the keyboard as desktop lists are:
// - the current cell always stands on a shown column, so the arrows move from the first moment (a
//   list whose first column is a hidden key would otherwise start, and stay, on the hidden cell);
// - Home and End go to the first and the last row, PgUp and PgDn a screen up and down;
// - the Menu key and Shift+F10 open the list's context menu at the current row;
// - Tab and Shift+Tab leave the list instead of walking its cells.
class ListKeys : public QObject
{
    Q_OBJECT
public:
    // `openMenu` gets the global position the menu should open at; a list without a menu passes none.
    ListKeys(QTableView* grid, std::function<void(const QPoint&)> openMenu);

    // Where the menu opens for the keyboard: under the current row's first shown cell, or at the
    // list's top left corner when there is no row.
    QPoint menuPosition() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum Edge
    {
        First,
        Last
    };
    void keepCurrentOnShownColumn();
    void goToRow(Edge edge);

    QTableView* m_grid;
    std::function<void(const QPoint&)> m_openMenu;
};
