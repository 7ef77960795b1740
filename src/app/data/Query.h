#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "app/data/SqlText.h"

#include <map>
#include <memory>
#include <vector>

class Connection;
class Query;

enum class FieldKind
{
    String,
    FixedString,
    Integer,
    AutoInc,
    DateTime,
};

struct FieldDef
{
    QString name;
    FieldKind kind = FieldKind::String;
    int size = 0; // characters, text kinds only
    bool required = false;
    bool key = false; // finds the row when a change is written
};

// Whether two field values store the same: both null, or the same text. A field written back is one
// whose value is not the same as the row as read.
bool sameStoredValue(const QVariant& a, const QVariant& b);

// A named value bound to a statement; null until set.
class Param
{
public:
    explicit Param(const QString& name) : m_name(name) {}
    QString Name() const { return m_name; }
    void SetAsString(const QString& value) { m_value = value; }
    void SetAsInteger(int value) { m_value = value; }
    void SetValue(const QVariant& value) { m_value = value; }
    bool IsNull() const { return !m_value.isValid() || m_value.isNull(); }
    QString AsString() const { return IsNull() ? QString() : m_value.toString(); }
    QVariant Value() const { return m_value; }

private:
    QString m_name;
    QVariant m_value;
};

// One column of the query's current row.
class Field
{
public:
    Field(Query* owner, const FieldDef& def) : m_owner(owner), m_def(def) {}

    QString FieldName() const { return m_def.name; }
    FieldKind Kind() const { return m_def.kind; }
    int Size() const { return m_def.size; }
    bool Required() const { return m_def.required; }
    bool IsKey() const { return m_def.key; }
    bool ReadOnly() const { return m_def.kind == FieldKind::AutoInc; }
    Query* DataSet() const { return m_owner; }

    bool IsNull() const { return !m_value.isValid() || m_value.isNull(); }
    QString AsString() const; // null reads as the empty text
    int AsInteger() const;    // throws ConvertError for a text that is no integer
    QDateTime AsDateTime() const;
    QVariant Value() const { return m_value; }
    QVariant OldValue() const { return m_old; } // the value as last read from the database

    // Only in edit or insert state; throws otherwise.
    void SetAsString(const QString& value);
    void SetAsInteger(int value);
    void SetAsDateTime(const QDateTime& value);
    void SetValue(const QVariant& value);

private:
    friend class Query;
    Query* m_owner;
    FieldDef m_def;
    int m_column = -1;
    QVariant m_value;
    QVariant m_old;
};

// The query object the program talks to: SQL kept as lines, parameters bound by name, a result
// held in memory with a current row, and writes back to one table found by its key field. With
// cached updates a posted change waits in a change log until ApplyUpdates. No transaction is
// started here; each statement commits on its own unless the connection holds one open. Every
// statement runs to its end (or is finished) before the call returns: no result stays pending.
// A change written back that finds no row (deleted meanwhile) is an error, never a silent success.
class Query : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Inactive,
        Browse,
        Edit,
        Insert,
    };

    Query(Connection* connection, const QString& name, QObject* parent = nullptr);
    ~Query() override;

    Connection* connection() const { return m_connection; }
    void setConnection(Connection* connection) { m_connection = connection; }

    // The statement's lines, joined by line breaks when it runs.
    QStringList& SQL() { return m_sql; }
    QString sqlText() const { return m_sql.join(u'\n'); }

    // Table and key written by Post/ApplyUpdates; the key comes from a key field definition.
    void setUpdateTable(const QString& table) { m_updateTable = table; }
    // Persistent field objects: only these columns are reachable, in this order.
    Field* addField(const FieldDef& def);

    Param& ParamByName(const QString& name); // throws DbError when the text has no such parameter

    // The statement as it runs: the text with positional markers and the values bound to them.
    QString positionalText();
    QVariantList boundValues();

    void Open();
    void Close(); // drops an unposted row; closing a closed query does nothing
    void ExecSQL();
    int RowsAffected() const { return m_rowsAffected; } // by the last ExecSQL
    bool Active() const { return m_state != State::Inactive; }
    bool IsEmpty() const { return m_rows.isEmpty(); }
    State state() const { return m_state; }

    Field& FieldByName(const QString& name); // throws DbError when there is no such field
    Field* FindField(const QString& name);
    const std::vector<std::unique_ptr<Field>>& Fields() const { return m_fields; }

    void Append();
    void Edit();
    void Post();
    void Cancel();

    void setCachedUpdates(bool on) { m_cachedUpdates = on; }
    bool CachedUpdates() const { return m_cachedUpdates; }
    bool UpdatesPending() const { return !m_changeLog.isEmpty(); }
    // Writes every logged change; a refused change stays in the log and raises DbError with the
    // database's message once the others have been tried. Returns the number applied.
    int ApplyUpdates(int maxErrors = -1);
    void CommitUpdates();

signals:
    void stateChanged();
    void dataChanged();  // the current row's values were (re)loaded
    void updateRecord(); // right before a post: data-bound controls write what was typed

private:
    friend class Field;
    struct PendingChange
    {
        int row = -1;
        bool inserted = false;
        QStringList fields; // changed field names, in field order
        QVariant keyValue;  // the key as read, to find the row
    };

    void ensureParams();
    void readResult(const QString& text, const QVariantList& values);
    QVariant bindable(const QVariant& value) const;
    void loadCurrentRow();
    void setState(State state);
    void requireEditing(const Field& field) const;
    void fieldChanged(Field& field);
    void writeRow(const PendingChange& change);
    Field* keyField() const;

    Connection* m_connection;
    QStringList m_sql;
    QStringList m_parsedLines; // the lines the parameters below were made for
    bool m_parsed = false;
    QStringList m_paramOrder;
    QVector<int> m_bindOrder; // for each marker, its parameter in m_params
    QString m_positionalText;
    // Texts this query has run, parsed once: a query that switches between a few texts (as the
    // data module's Sql does on every sign-in) does not parse them again each time.
    std::map<QString, ParsedSql> m_parsedTexts;
    std::vector<std::unique_ptr<Param>> m_params;
    int m_rowsAffected = 0;

    QString m_updateTable;
    bool m_persistentFields = false;
    std::vector<std::unique_ptr<Field>> m_fields;
    std::vector<std::unique_ptr<Field>> m_spareFields;
    QSqlRecord m_record;
    QVector<QVector<QVariant>> m_rows;
    int m_recNo = 0;
    State m_state = State::Inactive;
    QStringList m_changedInEdit;

    bool m_cachedUpdates = false;
    QList<PendingChange> m_changeLog;
    // The last write statement built, for the same kind of change with the same fields.
    QStringList m_writeKey;
    QString m_writeText;
    QVector<QVector<QVariant>> m_originalRows; // as last read or written, for OldValue
};
