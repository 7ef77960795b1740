#pragma once

#include "app/data/Connection.h"
#include "app/data/Query.h"

#include <QAbstractTableModel>
#include <QObject>
#include <QSqlRecord>
#include <QVariant>
#include <QVector>

#include <exception>

class QAbstractItemView;
class GridQuery;

// The rows of a grid query that have been read so far; the grid asks for more as it is scrolled.
class GridRows : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit GridRows(GridQuery* owner);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    QSqlRecord record() const { return m_record; } // the result's columns, no values

private:
    friend class GridQuery;
    GridQuery* m_owner;
    QSqlRecord m_record;
    QVector<QVector<QVariant>> m_rows;
    bool m_atEnd = true;
};

// A query shown in a grid. Rows are read a window at a time (the first one when the query opens,
// the next ones as the grid is scrolled), so that a long result costs only what is shown. Each
// window is read by a statement of its own that runs to its end: no result is ever left pending on
// the connection, which is the one every write of the console goes through. Rows written by other
// consoles between two windows may shift the later windows by those rows; opening the query again
// reads it afresh. The grid's current row is the query's current row.
class GridQuery : public QObject
{
    Q_OBJECT
public:
    static constexpr int WindowRows = 256;

    GridQuery(Connection* connection, const QString& name, QObject* parent = nullptr);

    void setConnection(Connection* connection) { m_statement.setConnection(connection); }
    QStringList& SQL() { return m_statement.SQL(); }
    Param& ParamByName(const QString& name) { return m_statement.ParamByName(name); }

    void Open();  // the first row becomes current
    void Close(); // the grid empties
    bool Active() const { return m_active; }
    bool IsEmpty() const;

    GridRows* model() { return &m_model; }
    // The view whose current row this query follows.
    void attachView(QAbstractItemView* view);
    int currentRow() const;

    // A column of the current row by name, regardless of letter case; null reads as empty text.
    QString FieldAsString(const QString& name) const;
    int FieldAsInteger(const QString& name) const;
    QVariant value(int row, const QString& name) const;

    // Reads the rows still missing up to `rows` in one statement (whole windows), for a re-read that
    // keeps a place far down the list. Throws DbError.
    void fetchAtLeast(int rows);

signals:
    // Reading the next window, which the grid asks for as it is scrolled, failed; the rows read so
    // far stay and no more are asked for until the query opens again. Sent once the grid has done
    // laying itself out, so that the window showing it can put up a message box.
    void readFailed(const std::exception_ptr& error);

private:
    friend class GridRows;
    struct Window
    {
        QSqlRecord record;
        QVector<QVector<QVariant>> rows;
        bool atEnd = false;
    };
    Window readWindow(qsizetype offset, qsizetype count = WindowRows);
    Window readRows(const QString& text, const QVariantList& values, qsizetype skip, qsizetype count);
    void appendWindow(Window window);
    void fetchNextWindow();

    Query m_statement;
    GridRows m_model;
    QAbstractItemView* m_view = nullptr;
    bool m_active = false;
    // The statement as opened: later windows read the same text with the same values.
    QString m_text;
    QVariantList m_values;
    Connection::RowWindow m_rowWindow = Connection::RowWindow::Skip;
};
