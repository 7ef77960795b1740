#pragma once

#include "Query.h"

#include <QObject>
#include <QSqlQueryModel>

class QAbstractItemView;

// A query shown in a grid: rows are fetched as they are scrolled into view, so a long result costs
// only what is shown. The grid's current row is the query's current row.
class GridQuery : public QObject
{
    Q_OBJECT
public:
    GridQuery(Connection* connection, const QString& name, QObject* parent = nullptr);

    void setConnection(Connection* connection) { m_statement.setConnection(connection); }
    QStringList& SQL() { return m_statement.SQL(); }
    Param& ParamByName(const QString& name) { return m_statement.ParamByName(name); }

    void Open();  // the first row becomes current
    void Close(); // the grid empties
    bool Active() const { return m_active; }
    bool IsEmpty() const;

    QSqlQueryModel* model() { return &m_model; }
    // The view whose current row this query follows.
    void attachView(QAbstractItemView* view);
    int currentRow() const;

    // A column of the current row by name, regardless of letter case; null reads as empty text.
    QString FieldAsString(const QString& name) const;
    int FieldAsInteger(const QString& name) const;
    QVariant value(int row, const QString& name) const;

private:
    Query m_statement;
    QSqlQueryModel m_model;
    QAbstractItemView* m_view = nullptr;
    bool m_active = false;
};
