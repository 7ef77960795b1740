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

// What every data-bound control holds beside its widget: the link to its field, and whether the
// user changed what it shows since it was loaded. The control loads the field's value in Reset()
// and writes back what the user changed in UpdateRecord(), which runs when the row is posted.
class BoundControl
{
public:
    virtual ~BoundControl() = default;

    void setDataSource(DataSource* source) { m_link->setDataSource(source); }
    DataSource* dataSource() const { return m_link->dataSource(); }
    void setDataField(const QString& name) { m_link->setFieldName(name); }
    QString dataField() const { return m_link->fieldName(); }
    Field* field() const { return m_link->field(); }
    bool Modified() const { return m_modified; }

    // Loads the field's value, dropping what was typed.
    virtual void Reset() = 0;
    // Writes what the user changed to the field.
    virtual void UpdateRecord() = 0;

protected:
    // The link belongs to `control`, the widget itself.
    explicit BoundControl(QObject* control);
    // Where the control loses the focus: the change is written, an error reported.
    void updateRecordReported();

    FieldLink* const m_link;
    bool m_modified = false;
};
