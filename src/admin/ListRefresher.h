#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class GridQuery;
class QMenu;
class QTableView;

// Re-reads a grid's query every few seconds while the grid is showing, so that the list follows
// what other consoles change. The current row is found again by its key and the scroll position is
// kept. It waits while the grid's menu, a dialog, a message box or any pop-up is open, and while a
// mouse button is held (a scroll bar being dragged, a row being picked). A failed reading is
// reported once and the re-reading pauses until resume().
class ListRefresher : public QObject
{
    Q_OBJECT
public:
    ListRefresher(GridQuery* query, QTableView* grid, QMenu* menu, const QString& keyColumn,
                  QObject* parent = nullptr);

    void setIntervalSeconds(int seconds); // 0 or less: never
    void resume();
    // No more re-reading until resume().
    void stop() { m_timer.stop(); }
    // Asked before every re-read: whether the one signed in may read the list at all. A re-read it
    // refuses stops the refresher.
    void setReadAllowed(std::function<bool()> allowed) { m_readAllowed = std::move(allowed); }
    bool active() const { return m_timer.isActive(); }

    // Whether nothing the user is doing would be disturbed by a re-read now.
    bool mayRefreshNow() const;
    // Reads the list again, keeping the current row and the scroll position. Throws on a database
    // error, leaving the grid empty.
    void refreshKeepingPlace();

private:
    void tick();

    GridQuery* m_query;
    QTableView* m_grid;
    QMenu* m_menu;
    QString m_keyColumn;
    QTimer m_timer;
    std::function<bool()> m_readAllowed;
};
