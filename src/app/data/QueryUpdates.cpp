/*
 * Moves the current row through Browse, Edit and Insert, and turns a post into a change that is
 * either written at once or kept in the change log. Field setters go through requireEditing and
 * fieldChanged, which keep m_changedInEdit as the names of fields whose values differ from the row
 * as read. Post copies those values into a row vector, records them in a PendingChange and hands
 * that change to writeRow. m_rows holds the values as shown and m_originalRows the values as
 * stored; an update's key is read from m_originalRows, and ApplyUpdates brings it up to date after
 * each written change.
 */
#include "Query.h"

#include "app/common/Errors.h"
#include "app/common/WaitCursor.h"

// Editing the query's current row, and the change log that holds posted rows until ApplyUpdates
// when updates are cached.

bool sameStoredValue(const QVariant& a, const QVariant& b)
{
    // Null and invalid count as the same. Texts are compared only when both sides hold a value, so
    // the integer 5 and the text "5" store the same.
    const bool aNull = !a.isValid() || a.isNull();
    const bool bNull = !b.isValid() || b.isNull();
    if (aNull || bNull)
        return aNull == bNull;
    return a.toString() == b.toString();
}

// Called before a field setter changes a value; an auto-increment field is refused even while
// editing.
void Query::requireEditing(const Field& field) const
{
    if (m_state != State::Edit && m_state != State::Insert)
        throw DbError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
    if (field.ReadOnly())
        throw DbError(QStringLiteral("Field '%1' cannot be modified").arg(field.FieldName()));
}

void Query::fieldChanged(Field& field)
{
    // In Insert there is no stored row, so every field that is set counts as changed. In Edit the
    // value is compared with the row in m_rows, so setting a field back to what was read drops it
    // from the list again.
    const QVariant stored = m_state == State::Edit ? m_rows[m_recNo].value(field.m_column) : QVariant();
    m_changedInEdit.removeAll(field.FieldName());
    if (m_state == State::Insert || !sameStoredValue(field.m_value, stored))
        m_changedInEdit << field.FieldName();
}

void Query::Append()
{
    if (!Active())
        throw DbError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
    // An unposted edit or insert is posted first; if that post throws, no new row is started.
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
    // An insert that was never posted has no row in m_rows, so a current row past their end goes
    // back to the first row before it is reloaded.
    if (m_state == State::Insert && m_recNo >= m_rows.size())
        m_recNo = 0;
    setState(State::Browse);
    loadCurrentRow();
}

void Query::Post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    // Bound controls write what was typed first, so the required check below sees it.
    emit updateRecord();
    for (const auto& field : m_fields) {
        // Auto-increment fields are skipped because the database fills them.
        if (field->Required() && field->IsNull() && !field->ReadOnly())
            throw DbError(QStringLiteral("Field '%1' must have a value").arg(field->FieldName()));
    }

    // An insert starts from an all-null row as wide as the record; an edit starts from the row as
    // shown, so unchanged columns keep their values.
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
        // The key as last read or written, not as edited, so an update that changes the key field
        // still finds its row.
        if (Field* key = keyField())
            change.keyValue = m_originalRows.value(m_recNo).value(key->m_column);
    }

    // An edit that changed nothing ends here, with no write and no log entry.
    if (!change.inserted && change.fields.isEmpty()) {
        setState(State::Browse);
        loadCurrentRow();
        return;
    }

    if (m_cachedUpdates) {
        if (change.inserted) {
            m_rows.push_back(row);
            // A cached insert's original row stays all null until ApplyUpdates writes it, so its
            // OldValue reads null.
            m_originalRows.push_back(QVector<QVariant>(row.size()));
            change.row = int(m_rows.size() - 1);
            m_recNo = change.row;
            m_changeLog.push_back(change);
        } else {
            m_rows[m_recNo] = row;
            // A row posted twice before ApplyUpdates keeps one log entry with the field lists
            // merged. Because writeRow reads values from m_rows, the write carries the latest
            // values. Example: posting a change to NOME and then to EMAIL logs one change with
            // fields NOME and EMAIL.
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
            // writeRow reads the row from m_rows, so the row is pushed first and removed again if
            // the write fails.
            try {
                writeRow(change);
            } catch (...) {
                m_rows.pop_back();
                throw;
            }
            m_originalRows.push_back(row);
            m_recNo = change.row;
        } else {
            // The shown row is swapped in for the write and restored if it fails, so a refused
            // update leaves the row as it was.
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

int Query::ApplyUpdates(int maxErrors)
{
    DatabaseWaitCursor wait;
    int applied = 0;
    int failed = 0;
    QString lastError;
    QList<PendingChange> remaining;
    for (qsizetype i = 0; i < m_changeLog.size(); ++i) {
        const PendingChange& change = m_changeLog.at(i);
        // With maxErrors 0, the first refused change sets failed to 1 and every later change stays
        // untried; with -1 every change is tried.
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
            // A refused change stays in the log for a later retry; this includes an update that
            // found no row.
            remaining << change;
        }
    }
    // The log keeps only the refused and untried changes, and only the last error's message is
    // raised.
    m_changeLog = remaining;
    if (failed > 0)
        throw DbError(lastError);
    return applied;
}

void Query::CommitUpdates()
{
    // The log is dropped without writing, and the changed values stay in m_rows.
    m_changeLog.clear();
    if (m_state == State::Browse)
        loadCurrentRow();
}
