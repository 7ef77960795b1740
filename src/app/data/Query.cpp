#include "Query.h"

#include "app/common/AppInfo.h"
#include "app/common/Errors.h"
#include "app/data/Connection.h"
#include "app/data/DbTime.h"
#include "app/data/SqlText.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

namespace {

QString fieldNotFound(const QString& name)
{
    return QStringLiteral("Field '%1' not found").arg(name);
}

FieldKind kindOf(const QSqlField& field)
{
    switch (field.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
        return FieldKind::Integer;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return FieldKind::DateTime;
    default:
        return FieldKind::String;
    }
}

// The field objects made for the last result fit this one: same columns, in the same order.
bool sameColumns(const std::vector<std::unique_ptr<Field>>& fields, const QSqlRecord& record)
{
    if (int(fields.size()) != record.count())
        return false;
    for (int i = 0; i < record.count(); ++i) {
        if (fields[std::size_t(i)]->FieldName() != record.fieldName(i) ||
            fields[std::size_t(i)]->Kind() != kindOf(record.field(i)))
            return false;
    }
    return true;
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    const bool aNull = !a.isValid() || a.isNull();
    const bool bNull = !b.isValid() || b.isNull();
    if (aNull || bNull)
        return aNull == bNull;
    return a.toString() == b.toString();
}

// A text the columns cannot hold is refused before it reaches the driver: stored, it would come
// back altered; sent, it fails the statement inside the driver and can leave the connection unusable.
void requireStorableText(const QString& name, const QVariant& value)
{
    if (value.metaType().id() != QMetaType::QString)
        return;
    const QString refused = charactersOutsideTextColumns(value.toString());
    if (!refused.isEmpty())
        throw DbError(refusedCharactersMessage(name, refused));
}

} // namespace

// ---- Field ---------------------------------------------------------------------------------

QString Field::AsString() const
{
    if (IsNull())
        return QString();
    if (m_value.metaType().id() == QMetaType::QDateTime)
        return m_value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return m_value.toString();
}

int Field::AsInteger() const
{
    if (IsNull())
        return 0;
    switch (m_value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
        return m_value.toInt();
    default:
        return StrToInt(m_value.toString());
    }
}

QDateTime Field::AsDateTime() const
{
    return IsNull() ? QDateTime() : dbDateTime(m_value);
}

void Field::SetAsString(const QString& value)
{
    SetValue(value);
}

void Field::SetAsInteger(int value)
{
    SetValue(value);
}

void Field::SetAsDateTime(const QDateTime& value)
{
    SetValue(value);
}

void Field::SetValue(const QVariant& value)
{
    m_owner->requireEditing(*this);
    m_value = value;
    m_owner->fieldChanged(*this);
}

// ---- Query ---------------------------------------------------------------------------------

Query::Query(Connection* connection, const QString& name, QObject* parent)
    : QObject(parent), m_connection(connection)
{
    setObjectName(name);
}

Query::~Query() = default;

Field* Query::addField(const FieldDef& def)
{
    m_persistentFields = true;
    m_fields.push_back(std::make_unique<Field>(this, def));
    return m_fields.back().get();
}

void Query::ensureParams()
{
    if (m_parsed && m_sql == m_parsedLines)
        return;
    const QString text = sqlText();
    auto found = m_parsedTexts.find(text);
    if (found == m_parsedTexts.end()) {
        if (m_parsedTexts.size() >= 16)
            m_parsedTexts.clear();
        found = m_parsedTexts.emplace(text, parseSqlParams(text)).first;
    }
    const ParsedSql& parsed = found->second;
    std::vector<std::unique_ptr<Param>> params;
    QVector<int> bindOrder;
    for (const QString& name : parsed.paramNames) {
        const auto seen = std::find_if(params.begin(), params.end(), [&](const auto& p) {
            return p->Name().compare(name, Qt::CaseInsensitive) == 0;
        });
        if (seen != params.end()) {
            bindOrder << int(seen - params.begin());
            continue;
        }
        auto param = std::make_unique<Param>(name);
        for (const auto& old : m_params) { // a value set before the text changed survives
            if (old->Name().compare(name, Qt::CaseInsensitive) == 0)
                param->SetValue(old->Value());
        }
        bindOrder << int(params.size());
        params.push_back(std::move(param));
    }
    m_params = std::move(params);
    m_bindOrder = bindOrder;
    m_paramOrder = parsed.paramNames;
    m_positionalText = parsed.text;
    m_parsedLines = m_sql;
    m_parsed = true;
}

Param& Query::ParamByName(const QString& name)
{
    ensureParams();
    for (const auto& p : m_params) {
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
            return *p;
    }
    throw DbError(QStringLiteral("Parameter '%1' not found").arg(name));
}

QList<Param*> Query::Params()
{
    ensureParams();
    QList<Param*> out;
    for (const auto& p : m_params)
        out << p.get();
    return out;
}

QVariant Query::bindable(const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return QVariant(QMetaType::fromType<QString>());
    // SQLite has no date type: store one sortable text form, to the millisecond.
    if (value.metaType().id() == QMetaType::QDateTime && m_connection->isSqlite())
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return value;
}

QString Query::positionalText()
{
    ensureParams();
    return m_positionalText;
}

QVariantList Query::boundValues()
{
    ensureParams();
    QVariantList values;
    values.reserve(m_bindOrder.size());
    for (const int index : std::as_const(m_bindOrder)) {
        const Param& param = *m_params[std::size_t(index)];
        requireStorableText(param.Name(), param.Value());
        values << bindable(param.Value());
    }
    return values;
}

void Query::Open()
{
    if (Active())
        return;
    DatabaseWaitCursor wait;
    const QString text = positionalText();
    const QVariantList values = boundValues();
    m_connection->reading([&] { readResult(text, values); });
    m_originalRows = m_rows;
    m_changeLog.clear();
    m_recNo = 0;
    setState(State::Browse);
    loadCurrentRow();
}

void Query::readResult(const QString& text, const QVariantList& values)
{
    PreparedStatement statement = m_connection->prepared(text);
    statement.exec(values);
    PreparedStatement& query = statement;

    m_record = query.record();
    if (m_persistentFields) {
        for (auto& field : m_fields) {
            field->m_column = m_record.indexOf(field->FieldName()); // case-insensitive
            if (field->m_column < 0)
                throw DbError(fieldNotFound(field->FieldName()));
        }
    } else if (sameColumns(m_spareFields, m_record)) {
        m_fields = std::move(m_spareFields);
        m_spareFields.clear();
    } else {
        m_fields.clear();
        for (int i = 0; i < m_record.count(); ++i) {
            FieldDef def{m_record.fieldName(i), kindOf(m_record.field(i))};
            m_fields.push_back(std::make_unique<Field>(this, def));
            m_fields.back()->m_column = i;
        }
    }
    m_rows.clear();
    const int columns = m_record.count();
    while (query.next()) {
        QVector<QVariant> row(columns);
        for (int i = 0; i < columns; ++i)
            row[i] = query.value(i);
        m_rows.push_back(std::move(row));
    }
}

void Query::Close()
{
    if (!Active())
        return;
    m_rows.clear();
    m_originalRows.clear();
    m_changeLog.clear();
    m_changedInEdit.clear();
    if (!m_persistentFields) // kept aside: the next result usually has the same columns
        m_spareFields = std::move(m_fields), m_fields.clear();
    for (auto& field : m_fields)
        field->m_value = field->m_old = QVariant();
    m_recNo = 0;
    setState(State::Inactive);
    emit dataChanged();
}

void Query::ExecSQL()
{
    DatabaseWaitCursor wait;
    m_rowsAffected = 0;
    PreparedStatement statement = m_connection->preparedForWriting(positionalText());
    statement.exec(boundValues());
    m_rowsAffected = statement.numRowsAffected();
}

Field* Query::FindField(const QString& name)
{
    for (const auto& field : m_fields) {
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    }
    return nullptr;
}

Field& Query::FieldByName(const QString& name)
{
    if (Field* field = FindField(name))
        return *field;
    throw DbError(fieldNotFound(name));
}

void Query::loadCurrentRow()
{
    const bool hasRow = m_recNo < m_rows.size();
    for (auto& field : m_fields) {
        field->m_value = hasRow ? m_rows[m_recNo].value(field->m_column) : QVariant();
        field->m_old = hasRow && m_recNo < m_originalRows.size()
                           ? m_originalRows[m_recNo].value(field->m_column)
                           : QVariant();
    }
    m_changedInEdit.clear();
    emit dataChanged();
}

void Query::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void Query::requireEditing(const Field& field) const
{
    if (m_state != State::Edit && m_state != State::Insert)
        throw DbError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
    if (field.ReadOnly())
        throw DbError(QStringLiteral("Field '%1' cannot be modified").arg(field.FieldName()));
}

void Query::fieldChanged(Field& field)
{
    const QVariant stored = m_state == State::Edit ? m_rows[m_recNo].value(field.m_column) : QVariant();
    m_changedInEdit.removeAll(field.FieldName());
    if (m_state == State::Insert || !sameValue(field.m_value, stored))
        m_changedInEdit << field.FieldName();
}

void Query::Append()
{
    if (!Active())
        throw DbError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
    if (m_state == State::Edit || m_state == State::Insert)
        Post();
    for (auto& field : m_fields)
        field->m_value = field->m_old = QVariant();
    m_changedInEdit.clear();
    setState(State::Insert);
    emit dataChanged();
}

void Query::Edit()
{
    if (!Active())
        throw DbError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (m_rows.isEmpty() || m_recNo >= m_rows.size())
        throw DbError(
            QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(objectName()));
    m_changedInEdit.clear();
    setState(State::Edit);
}

void Query::Cancel()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    if (m_state == State::Insert && m_recNo >= m_rows.size())
        m_recNo = 0;
    setState(State::Browse);
    loadCurrentRow();
}

Field* Query::keyField() const
{
    for (const auto& field : m_fields) {
        if (field->IsKey())
            return field.get();
    }
    return nullptr;
}

void Query::Post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    emit updateRecord();
    for (const auto& field : m_fields) {
        if (field->Required() && field->IsNull() && !field->ReadOnly())
            throw DbError(QStringLiteral("Field '%1' must have a value").arg(field->FieldName()));
    }

    QVector<QVariant> row(m_record.count());
    if (m_state == State::Edit)
        row = m_rows[m_recNo];
    for (const auto& field : m_fields) {
        if (m_changedInEdit.contains(field->FieldName()))
            row[field->m_column] = field->m_value;
    }

    PendingChange change;
    change.inserted = m_state == State::Insert;
    change.fields = m_changedInEdit;
    if (!change.inserted) {
        change.row = m_recNo;
        if (Field* key = keyField())
            change.keyValue = m_originalRows.value(m_recNo).value(key->m_column);
    }

    if (!change.inserted && change.fields.isEmpty()) {
        setState(State::Browse);
        loadCurrentRow();
        return;
    }

    if (m_cachedUpdates) {
        if (change.inserted) {
            m_rows.push_back(row);
            m_originalRows.push_back(QVector<QVariant>(row.size()));
            change.row = int(m_rows.size() - 1);
            m_recNo = change.row;
            m_changeLog.push_back(change);
        } else {
            m_rows[m_recNo] = row;
            auto existing = std::find_if(m_changeLog.begin(), m_changeLog.end(),
                                         [&](const PendingChange& c) { return c.row == change.row; });
            if (existing == m_changeLog.end()) {
                m_changeLog.push_back(change);
            } else {
                for (const QString& name : change.fields) {
                    if (!existing->fields.contains(name))
                        existing->fields << name;
                }
            }
        }
    } else {
        DatabaseWaitCursor wait;
        if (change.inserted) {
            m_rows.push_back(row);
            change.row = int(m_rows.size() - 1);
            try {
                writeRow(change);
            } catch (...) {
                m_rows.pop_back();
                throw;
            }
            m_originalRows.push_back(row);
            m_recNo = change.row;
        } else {
            const QVector<QVariant> before = m_rows[m_recNo];
            m_rows[m_recNo] = row;
            try {
                writeRow(change);
            } catch (...) {
                m_rows[m_recNo] = before;
                throw;
            }
            m_originalRows[m_recNo] = row;
        }
    }
    setState(State::Browse);
    loadCurrentRow();
}

void Query::writeRow(const PendingChange& change)
{
    if (m_updateTable.isEmpty())
        throw DbError(QStringLiteral("%1: no table to write to").arg(objectName()));
    const QVector<QVariant>& row = m_rows[change.row];
    QStringList columns;
    QVariantList values;
    for (const auto& field : m_fields) {
        if (field->ReadOnly() || !change.fields.contains(field->FieldName()))
            continue;
        requireStorableText(field->FieldName(), row.value(field->m_column));
        columns << field->FieldName();
        values << row.value(field->m_column);
    }

    QStringList key{change.inserted ? QStringLiteral("I") : QStringLiteral("U"), m_updateTable};
    key += columns;
    QString text = key == m_writeKey ? m_writeText : QString();
    if (!text.isEmpty()) {
        if (!change.inserted)
            values << change.keyValue;
    } else if (change.inserted) {
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        text = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                   .arg(m_updateTable, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    } else {
        const Field* rowKey = keyField();
        if (!rowKey)
            throw DbError(QStringLiteral("%1: no key field to find the row").arg(objectName()));
        QStringList sets;
        for (const QString& column : columns)
            sets << column + QStringLiteral(" = ?");
        text = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                   .arg(m_updateTable, sets.join(QStringLiteral(", ")), rowKey->FieldName());
        values << change.keyValue;
    }
    m_writeKey = key;
    m_writeText = text;

    for (QVariant& value : values)
        value = bindable(value);
    PreparedStatement statement = m_connection->preparedForWriting(text);
    statement.exec(values);
    // The row may have been deleted meanwhile (by another console): writing nothing is no success.
    if (statement.numRowsAffected() == 0)
        throw DbError(QStringLiteral("O registro não existe mais no banco de dados: a alteração não foi "
                                     "gravada"));
}

int Query::ApplyUpdates(int maxErrors)
{
    DatabaseWaitCursor wait;
    int applied = 0;
    int failed = 0;
    QString lastError;
    QList<PendingChange> remaining;
    for (qsizetype i = 0; i < m_changeLog.size(); ++i) {
        const PendingChange& change = m_changeLog.at(i);
        if (maxErrors >= 0 && failed > maxErrors) {
            remaining << change;
            continue;
        }
        try {
            writeRow(change);
            m_originalRows[change.row] = m_rows[change.row];
            ++applied;
        } catch (const DbConnectionError&) {
            // The connection is gone: this change and the ones after it stay, told as they are.
            m_changeLog = remaining + m_changeLog.mid(i);
            throw;
        } catch (const DbError& error) {
            ++failed;
            lastError = error.message();
            remaining << change;
        }
    }
    m_changeLog = remaining;
    if (failed > 0)
        throw DbError(lastError);
    return applied;
}

void Query::CommitUpdates()
{
    m_changeLog.clear();
    if (m_state == State::Browse)
        loadCurrentRow();
}
