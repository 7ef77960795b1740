/*
 * Adds desktop list keys to a QTableView by filtering its events, installed once per grid and
 * owned by it as the parent. The filter catches the keyboard's context-menu request, Shift+F10,
 * Home and End; everything else goes on to the grid. Two connections keep the current cell off
 * hidden columns: one for when the current cell moves, one for when the header's columns change.
 * Menu requests scroll to the current row, then hand menuPosition() to the callback given at
 * construction.
 */
#include "ListKeys.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTableView>

namespace {

// Walks the header in visual order, so a moved column counts where it is drawn, and returns its
// logical index; -1 when every column is hidden.
int firstShownColumn(const QTableView* grid)
{
    const QHeaderView* header = grid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            return logical;
    }
    return -1;
}

} // namespace

ListKeys::ListKeys(QTableView* grid, std::function<void(const QPoint&)> openMenu)
    : QObject(grid), m_grid(grid), m_openMenu(std::move(openMenu))
{
    // Without this, Tab would step from cell to cell inside the grid instead of moving focus to
    // the next widget.
    grid->setTabKeyNavigation(false);
    grid->installEventFilter(this);
    // The first cell is made current whenever the rows are read again, and a column is hidden only
    // once the rows have come.
    connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ListKeys::keepCurrentOnShownColumn);
    connect(grid->horizontalHeader(), &QHeaderView::sectionCountChanged, this,
            &ListKeys::keepCurrentOnShownColumn);
}

void ListKeys::keepCurrentOnShownColumn()
{
    const QModelIndex current = m_grid->currentIndex();
    // Nothing to do with no current cell, or one already on a shown column.
    if (!current.isValid() || !m_grid->isColumnHidden(current.column()))
        return;
    const int column = firstShownColumn(m_grid);
    if (column < 0)
        return;
    // Keeps the row and moves only the column, selecting the whole row as the grid's row selection
    // expects.
    m_grid->selectionModel()->setCurrentIndex(
        current.siblingAtColumn(column), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QPoint ListKeys::menuPosition() const
{
    const QModelIndex current = m_grid->currentIndex();
    QRect cell = current.isValid() ? m_grid->visualRect(current) : QRect();
    // A current row scrolled out of view, or no row at all, puts the menu at the viewport's top
    // left rather than off the list.
    if (!cell.isValid() || !m_grid->viewport()->rect().intersects(cell))
        return m_grid->viewport()->mapToGlobal(QPoint(0, 0));
    return m_grid->viewport()->mapToGlobal(cell.bottomLeft());
}

bool ListKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_grid)
        return false;
    if (event->type() == QEvent::ContextMenu && m_openMenu) {
        auto* request = static_cast<QContextMenuEvent*>(event);
        // Returning false lets the event go on to the widgets beneath the grid.
        if (request->reason() != QContextMenuEvent::Keyboard)
            return false; // the mouse's right-click is the list's owner's to handle
        // Scrolling first brings the current cell into view, so menuPosition() finds it on screen
        // and places the menu under it.
        m_grid->scrollTo(m_grid->currentIndex());
        m_openMenu(menuPosition());
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is dropped so that Home and End on the numeric keypad match the plain-key
    // test below.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier && m_openMenu) {
        m_grid->scrollTo(m_grid->currentIndex());
        m_openMenu(menuPosition());
        return true;
    }
    if ((key->key() == Qt::Key_Home || key->key() == Qt::Key_End) && modifiers == Qt::NoModifier) {
        goToRow(key->key() == Qt::Key_Home ? First : Last);
        return true;
    }
    return false;
}

void ListKeys::goToRow(Edge edge)
{
    QAbstractItemModel* model = m_grid->model();
    // The list reads its rows a window at a time; the last row is the last of them all.
    if (edge == Last) {
        // Each fetchMore reads one more window; looping until canFetchMore is false loads every
        // row, so rows - 1 below is truly the last.
        while (model->canFetchMore(m_grid->rootIndex()))
            model->fetchMore(m_grid->rootIndex());
    }
    const int rows = model->rowCount(m_grid->rootIndex());
    const int column =
        m_grid->currentIndex().isValid() ? m_grid->currentIndex().column() : firstShownColumn(m_grid);
    // An empty list, or one with every column hidden, leaves the current cell as it is.
    if (rows == 0 || column < 0)
        return;
    const QModelIndex target = model->index(edge == First ? 0 : rows - 1, column, m_grid->rootIndex());
    m_grid->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
    m_grid->scrollTo(target);
}
