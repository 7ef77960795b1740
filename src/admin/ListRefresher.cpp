/*
 * Re-reads a grid's query on a timer while keeping the user's place in the list. Each tick checks,
 * in order, that nothing the user is doing would be disturbed, that the read is allowed, and then
 * re-reads; a refused or failed read stops the timer until resume(). The re-read notes the current
 * row's key and the scroll positions, reopens the query, fetches enough rows and puts both back.
 */
#include "ListRefresher.h"

#include "app/common/ErrorReport.h"
#include "app/data/GridQuery.h"

#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QSqlRecord>
#include <QTableView>

ListRefresher::ListRefresher(GridQuery* query, QTableView* grid, QMenu* menu, const QString& keyColumn,
                             QObject* parent)
    : QObject(parent), m_query(query), m_grid(grid), m_menu(menu), m_keyColumn(keyColumn)
{
    connect(&m_timer, &QTimer::timeout, this, &ListRefresher::tick);
}

void ListRefresher::setIntervalSeconds(int seconds)
{
    m_timer.stop();
    if (seconds > 0) {
        // For example 5 seconds gives a 5000 ms interval; 0 or less leaves the timer stopped.
        m_timer.setInterval(seconds * 1000);
        m_timer.start();
    }
}

void ListRefresher::resume()
{
    // Restarts only a timer with a positive interval, and never a second time while it is running.
    if (!m_timer.isActive() && m_timer.interval() > 0)
        m_timer.start();
}

bool ListRefresher::mayRefreshNow() const
{
    const QWidget* window = m_grid->window();
    return m_query->Active() && m_grid->isVisible() && !window->isMinimized() &&
           !QApplication::activeModalWidget() && !QApplication::activePopupWidget() &&
           !(m_menu && m_menu->isVisible()) && QApplication::mouseButtons() == Qt::NoButton &&
           !m_grid->verticalScrollBar()->isSliderDown() && !m_grid->horizontalScrollBar()->isSliderDown();
}

void ListRefresher::tick()
{
    if (!mayRefreshNow())
        return;
    // A refusal stops the timer instead of skipping one tick, so no later tick reads the list for
    // someone not allowed to.
    if (m_readAllowed && !m_readAllowed()) {
        m_timer.stop();
        return;
    }
    // One report for a lost connection, not one every few seconds.
    if (!guarded([this] { refreshKeepingPlace(); }))
        m_timer.stop();
}

void ListRefresher::refreshKeepingPlace()
{
    auto* model = m_query->model();
    // A key column absent from the query (-1) turns off the search by key; the row is then kept by
    // its position only.
    const int keyColumn = model->record().indexOf(m_keyColumn);
    const QModelIndex current = m_grid->currentIndex();
    const QVariant key =
        current.isValid() && keyColumn >= 0 ? model->index(current.row(), keyColumn).data() : QVariant();
    // Rows needed again: down to the last one on screen, or to the current row if that is further.
    const int lastShown = m_grid->rowAt(m_grid->viewport()->height() - 1);
    // For example, rows 0 to 19 on screen and the current row at 42 give 43; an empty area below
    // the last row (rowAt gives -1) asks for every row already read.
    const int needed = qMax(lastShown < 0 ? model->rowCount() : lastShown + 1, current.row() + 1);
    const int vertical = m_grid->verticalScrollBar()->value();
    const int horizontal = m_grid->horizontalScrollBar()->value();

    m_query->Close();
    m_query->Open();
    // So that the same scroll position shows the same place.
    m_query->fetchAtLeast(needed);

    if (current.isValid() && model->rowCount() > 0) {
        // A shorter list clamps the row to the last one; if the key there differs, the first
        // fetched row with that key wins, and with no match the clamped row stays.
        int row = qMin(current.row(), model->rowCount() - 1);
        const auto keyAt = [&](int r) { return model->index(r, keyColumn).data(); };
        if (keyColumn >= 0 && key.isValid() && keyAt(row) != key) {
            for (int r = 0; r < model->rowCount(); ++r) {
                if (keyAt(r) == key) {
                    row = r;
                    break;
                }
            }
        }
        m_grid->selectionModel()->setCurrentIndex(model->index(row, current.column()),
                                                  QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);
    }
    // Restored only after the rows are fetched, since the scroll range depends on how many rows
    // there are.
    m_grid->verticalScrollBar()->setValue(vertical);
    m_grid->horizontalScrollBar()->setValue(horizontal);
}
