#pragma once

#include "app/data/Query.h"

#include <QList>
#include <QObject>
#include <QPointer>

// Joins a dataset to the controls that show and edit its current row.
class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr) : QObject(parent) {}

    Query* DataSet() const { return m_dataSet; }
    void SetDataSet(Query* dataSet);

signals:
    void dataSetChanged();

private:
    QPointer<Query> m_dataSet;
};

// Shared by the data-bound controls: which field of which dataset they stand for, and when they
// may write to it.
class FieldLink : public QObject
{
    Q_OBJECT
public:
    explicit FieldLink(QObject* parent) : QObject(parent) {}

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }
    void setFieldName(const QString& name);
    QString fieldName() const { return m_fieldName; }

    Query* dataSet() const;
    Field* field() const; // null while the dataset is closed or has no such field
    bool canModify() const;
    // Puts a browsing dataset into edit state and stores the text in the field.
    void write(const QString& text);

signals:
    void dataChanged();  // show the field's value again
    void stateChanged(); // the dataset opened, closed or changed state
    void updateRecord(); // write what was typed, a post is under way

private:
    void rebind();

    QPointer<DataSource> m_source;
    QPointer<Query> m_boundTo;
    QString m_fieldName;
    QList<QMetaObject::Connection> m_connections;
};
