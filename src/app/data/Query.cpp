/*
 * Implements a fully buffered query. Query turns SQL with named parameters into positional text
 * and bound values, reads the whole result into memory inside the connection's reading call, and
 * exposes the current row through Field objects. Fields are either defined up front, which makes
 * them persistent and matched to result columns by name, or made from each result's columns.
 * Fields made from columns are kept aside on Close and reused when the next result has the same
 * shape. Field setters call back into the owning query, which must allow editing and is told of
 * each change.
 */
#include "Query.h"

#include "app/common/Errors.h"
#include "app/common/WaitCursor.h"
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
    // The integer types listed map to Integer, QDateTime and QDate map to DateTime, and any other
    // type, for example double, is treated as String.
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
        // Reuse needs both the name and the kind to match at every position.
        if (fields[std::size_t(i)]->FieldName() != record.fieldName(i) ||
            fields[std::size_t(i)]->Kind() != kindOf(record.field(i)))
            return false;
    }
    return true;
}

} // namespace

// ---- Field ---------------------------------------------------------------------------------

QString Field::AsString() const
{
    if (IsNull())
        return QString();
    // Date-times format to the same millisecond text that bindable writes for SQLite.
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
        // Any other type goes through StrToInt on its text form.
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
    // Called before the value changes, so if it throws the field keeps its previous value.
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
    // Adding any field makes the query use persistent fields from then on, and every result must
    // then contain each defined field's column.
    m_persistentFields = true;
    m_fields.push_back(std::make_unique<Field>(this, def));
    return m_fields.back().get();
}

void Query::ensureParams()
{
    // Reparses only when the SQL lines changed since the last parse.
    if (m_parsed && m_sql == m_parsedLines)
        return;
    const QString text = sqlText();
    auto found = m_parsedTexts.find(text);
    if (found == m_parsedTexts.end()) {
        // The cache holds at most 16 texts; when full it is cleared entirely, not trimmed.
        if (m_parsedTexts.size() >= 16)
            m_parsedTexts.clear();
        found = m_parsedTexts.emplace(text, parseSqlParams(text)).first;
    }
    const ParsedSql& parsed = found->second;
    std::vector<std::unique_ptr<Param>> params;
    QVector<int> bindOrder;
    // A repeated name reuses its Param. For names a, b, A the params are a and b, and the bind
    // order is 0, 1, 0.
    for (const QString& name : parsed.paramNames) {
        const auto seen = std::find_if(params.begin(), params.end(), [&](const auto& p) {
            return p->Name().compare(name, Qt::CaseInsensitive) == 0;
        });
        if (seen != params.end()) {
            bindOrder << int(seen - params.begin());
            continue;
        }
        auto param = std::make_unique<Param>(name);
        // The old Param's value is copied even when its name's letter case differs.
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

QVariant Query::bindable(const QVariant& value) const
{
    // Null and invalid values bind as a null string.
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
    // Values follow m_bindOrder, so a repeated parameter is bound once for each placeholder.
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
    // The whole result is read before Open returns, so nothing is left pending on the connection.
    m_connection->reading([&] { readResult(text, values); });
    // The rows as read become the originals that loadCurrentRow exposes through each field's old
    // value.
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
            // A missing defined column throws before m_rows is touched, so the previous rows are
            // left in place.
            if (field->m_column < 0)
                throw DbError(fieldNotFound(field->FieldName()));
        }
    } else if (sameColumns(m_spareFields, m_record)) {
        // The reused fields keep their column indexes, which are still valid because the shape
        // matched.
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
    // Only now are the previous rows dropped, once the fields fit the new result.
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
    // After the move, m_fields is empty unless the fields are persistent, so only persistent
    // fields are cleared here.
    for (auto& field : m_fields)
        field->m_value = field->m_old = QVariant();
    m_recNo = 0;
    setState(State::Inactive);
    emit dataChanged();
}

void Query::ExecSQL()
{
    DatabaseWaitCursor wait;
    // Reset first, so that a failed statement leaves zero rows affected.
    m_rowsAffected = 0;
    // Goes through preparedForWriting rather than the reading wrapper that Open uses.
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
    // Past the last row, or on an empty result, every field reads as invalid.
    const bool hasRow = m_recNo < m_rows.size();
    for (auto& field : m_fields) {
        field->m_value = hasRow ? m_rows[m_recNo].value(field->m_column) : QVariant();
        // The old value comes from the rows as first read, and is invalid for any row beyond them.
        field->m_old = hasRow && m_recNo < m_originalRows.size()
                           ? m_originalRows[m_recNo].value(field->m_column)
                           : QVariant();
    }
    m_changedInEdit.clear();
    emit dataChanged();
}

void Query::setState(State state)
{
    // stateChanged is emitted only when the state really changes.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

Field* Query::keyField() const
{
    // Only the first key field in column order is returned.
    for (const auto& field : m_fields) {
        if (field->IsKey())
            return field.get();
    }
    return nullptr;
}
