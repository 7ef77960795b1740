/*
 * Implements windowed reading for a grid. GridRows holds the column record and the rows read so
 * far, and through canFetchMore and fetchMore it asks GridQuery for the next window as the view
 * scrolls. GridQuery captures the positional text and bound values when it opens. Each window then
 * reruns that statement with a LIMIT/OFFSET or OFFSET/FETCH suffix, or skips rows on the client,
 * inside the connection's reading call. Windows are appended with insert notifications; Open and
 * Close reset the model, and field reads use the view's current row.
 */
#include "GridQuery.h"

#include "app/common/Errors.h"
#include "app/common/WaitCursor.h"
#include "app/data/Connection.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QSqlQuery>
#include <QTimer>

// ---- GridRows ------------------------------------------------------------------------------

GridRows::GridRows(GridQuery* owner) : QAbstractTableModel(owner), m_owner(owner) {}

int GridRows::rowCount(const QModelIndex& parent) const
{
    // A flat table: any valid parent has no child rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int GridRows::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_record.count();
}

QVariant GridRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    // Out-of-range cells yield an invalid QVariant.
    if (index.row() >= m_rows.size() || index.column() >= m_record.count())
        return {};
    return m_rows.at(index.row()).value(index.column());
}

QVariant GridRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_record.count())
        return m_record.fieldName(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags GridRows::flags(const QModelIndex& index) const
{
    // Cells can be selected but never edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

bool GridRows::canFetchMore(const QModelIndex& parent) const
{
    // Fetching stops once a window came back short, after a failed read, or while the query is
    // closed.
    return !parent.isValid() && m_owner->m_active && !m_atEnd;
}

void GridRows::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent))
        m_owner->fetchNextWindow();
}

// ---- GridQuery -----------------------------------------------------------------------------

GridQuery::GridQuery(Connection* connection, const QString& name, QObject* parent)
    : QObject(parent), m_statement(connection, name, this), m_model(this)
{
    setObjectName(name);
}

GridQuery::Window GridQuery::readWindow(qsizetype offset, qsizetype count)
{
    // The wait cursor stays up for the whole read, prepare included.
    DatabaseWaitCursor wait;
    Connection* connection = m_statement.connection();
    QString text = m_text;
    QVariantList values = m_values;
    qsizetype skip = 0;
    // The clause is appended to a copy, so m_text stays the statement as opened.
    switch (m_rowWindow) {
    case Connection::RowWindow::Limit:
        text += QStringLiteral("\nLIMIT ? OFFSET ?");
        // LIMIT binds count then offset, while OFFSET/FETCH binds offset then count, following the
        // order of the placeholders in each suffix.
        values << qint64(count) << qint64(offset);
        break;
    case Connection::RowWindow::OffsetFetch:
        text += QStringLiteral("\nOFFSET ? ROWS FETCH NEXT ? ROWS ONLY");
        values << qint64(offset) << qint64(count);
        break;
    case Connection::RowWindow::Skip:
        // Skip reruns the whole statement and throws away the first offset rows on the client, so
        // each later window costs more than the one before.
        skip = offset;
        break;
    }

    // readRows does the work inside the connection's reading wrapper, which receives its result.
    return connection->reading([&] { return readRows(text, values, skip, count); });
}

GridQuery::Window GridQuery::readRows(const QString& text, const QVariantList& values, qsizetype skip,
                                      qsizetype count)
{
    Connection* connection = m_statement.connection();
    Window window;
    // The statement is finished when it goes out of scope, errors included.
    PreparedStatement statement = connection->prepared(text);
    statement.exec(values);
    PreparedStatement& query = statement;
    window.record = query.record();
    // Only the column descriptions are kept; the values are held in the rows.
    window.record.clearValues();
    const int columns = window.record.count();
    // With Skip, a result shorter than the offset returns no rows and sets atEnd.
    for (qsizetype i = 0; i < skip; ++i) {
        if (!query.next()) {
            window.atEnd = true;
            return window;
        }
    }
    window.rows.reserve(count);
    while (window.rows.size() < count && query.next()) {
        QVector<QVariant> row(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = query.value(c);
        window.rows.push_back(std::move(row));
    }
    // A short window means the result ended. Exactly count rows leaves atEnd false, so one more
    // window, possibly empty, may still be read.
    window.atEnd = window.rows.size() < count;
    return window;
}

void GridQuery::Open()
{
    if (m_active)
        return;
    if (!m_statement.connection())
        throw DbError(QStringLiteral("%1: no connection").arg(objectName()));
    // Text, values and window style are fixed here for every later window of this opening.
    m_text = m_statement.positionalText();
    m_values = m_statement.boundValues();
    m_rowWindow = m_statement.connection()->rowWindow(m_text);
    // The first window is read before the model is touched, so a throw leaves the grid as it was
    // and the query inactive.
    Window first = readWindow(0);

    m_model.beginResetModel();
    m_model.m_record = first.record;
    m_model.m_rows = std::move(first.rows);
    m_model.m_atEnd = first.atEnd;
    m_active = true;
    m_model.endResetModel();
    // Makes the first row current, so that currentRow follows the view from row 0.
    if (m_view && m_model.rowCount() > 0)
        m_view->setCurrentIndex(m_model.index(0, 0));
}

void GridQuery::fetchNextWindow()
{
    try {
        // The offset is the number of rows already held, for example 512 after two full windows.
        appendWindow(readWindow(m_model.m_rows.size()));
    } catch (...) {
        // Asked for by the grid while it lays itself out: the report waits until that is done.
        m_model.m_atEnd = true;
        // The exception is captured now and emitted on a later turn of the event loop.
        QTimer::singleShot(0, this, [this, error = std::current_exception()] { emit readFailed(error); });
    }
}

void GridQuery::appendWindow(Window window)
{
    // atEnd is taken even from an empty window, and such a window ends the fetching.
    m_model.m_atEnd = window.atEnd;
    if (window.rows.isEmpty())
        return;
    const int first = int(m_model.m_rows.size());
    // The new rows occupy indexes first through first plus the window size minus one.
    m_model.beginInsertRows({}, first, first + int(window.rows.size()) - 1);
    m_model.m_rows.append(std::move(window.rows));
    m_model.endInsertRows();
}

void GridQuery::fetchAtLeast(int rows)
{
    // Nothing is read when the query is closed, already at its end, or already holds enough rows.
    if (!m_active || m_model.m_atEnd || m_model.m_rows.size() >= rows)
        return;
    const qsizetype missing = rows - m_model.m_rows.size();
    // Rounds the missing count up to whole windows: 300 missing rows with 256-row windows reads
    // 512 in one statement.
    appendWindow(readWindow(m_model.m_rows.size(), (missing + WindowRows - 1) / WindowRows * WindowRows));
}

void GridQuery::Close()
{
    if (!m_active)
        return;
    m_model.beginResetModel();
    m_model.m_rows.clear();
    m_model.m_record = QSqlRecord();
    // Left true so that canFetchMore stays false while the query is closed.
    m_model.m_atEnd = true;
    m_active = false;
    m_model.endResetModel();
}

bool GridQuery::IsEmpty() const
{
    return !m_active || m_model.rowCount() == 0;
}

void GridQuery::attachView(QAbstractItemView* view)
{
    m_view = view;
}

int GridQuery::currentRow() const
{
    if (IsEmpty())
        return -1;
    // With no view, or no current index, the first row counts as current.
    if (!m_view || !m_view->currentIndex().isValid())
        return 0;
    return m_view->currentIndex().row();
}

QVariant GridQuery::value(int row, const QString& name) const
{
    const int column = m_model.m_record.indexOf(name); // case-insensitive
    if (column < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(name));
    // An unknown name throws even when the row is out of range; an out-of-range row with a known
    // name reads as null.
    if (row < 0 || row >= m_model.m_rows.size())
        return {};
    return m_model.m_rows.at(row).value(column);
}

QString GridQuery::FieldAsString(const QString& name) const
{
    const int row = currentRow();
    if (row < 0) {
        // With no current row, an unknown name still throws while the query is open; when it is
        // closed, any name reads as empty.
        if (m_model.m_record.indexOf(name) < 0 && m_active)
            throw DbError(QStringLiteral("Field '%1' not found").arg(name));
        return QString();
    }
    const QVariant v = value(row, name);
    return v.isNull() ? QString() : v.toString();
}

int GridQuery::FieldAsInteger(const QString& name) const
{
    const QString text = FieldAsString(name);
    // Empty text, null included, reads as 0; any other text goes through StrToInt.
    return text.isEmpty() ? 0 : StrToInt(text);
}
