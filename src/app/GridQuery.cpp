/*
 * Shows a Query's result in a grid. Open executes the statement and passes the result to the
 * model, and Close clears the model. Field reads take their row from the attached view. If there
 * is no view or its index is invalid, row 0 is used; an inactive or empty query gives -1.
 * attachView has to come before Open for the first row to become current.
 */
#include "GridQuery.h"

#include "Errors.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QSqlQuery>
#include <QSqlRecord>

GridQuery::GridQuery(Connection* connection, const QString& name, QObject* parent)
    : QObject(parent), m_statement(connection, name, this), m_model(this)
{
    setObjectName(name);
}

void GridQuery::Open()
{
    if (m_active)
        return;
    // m_active is set only after setQuery returns, so a statement that throws leaves the query
    // inactive.
    m_model.setQuery(m_statement.executed(false));
    m_active = true;
    if (m_view && m_model.rowCount() > 0)
        m_view->setCurrentIndex(m_model.index(0, 0));
}

void GridQuery::Close()
{
    if (!m_active)
        return;
    m_model.clear();
    m_active = false;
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
    if (!m_view || !m_view->currentIndex().isValid())
        return 0;
    return m_view->currentIndex().row();
}

QVariant GridQuery::value(int row, const QString& name) const
{
    const QSqlRecord record = m_model.record(row);
    const int column = record.indexOf(name); // case-insensitive
    // A name missing from the row throws rather than reading as null.
    if (column < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(name));
    return record.value(column);
}

QString GridQuery::FieldAsString(const QString& name) const
{
    const int row = currentRow();
    // With no current row, an unknown name throws only while the query is active, and any known
    // name reads as empty. For example, an open empty result returns "" for a real column but
    // throws for a misspelt one.
    if (row < 0) {
        if (m_model.record().indexOf(name) < 0 && m_active)
            throw DbError(QStringLiteral("Field '%1' not found").arg(name));
        return QString();
    }
    const QVariant v = value(row, name);
    return v.isNull() ? QString() : v.toString();
}

int GridQuery::FieldAsInteger(const QString& name) const
{
    const QString text = FieldAsString(name);
    // Empty text, whether from null or from no row, gives 0.
    return text.isEmpty() ? 0 : StrToInt(text);
}
