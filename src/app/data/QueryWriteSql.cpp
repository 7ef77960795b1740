/*
 * Builds one INSERT or UPDATE for a posted change and runs it through the connection's statement
 * prepared for writing. Only the change's listed fields are written, in field order, and
 * auto-increment fields never are. Each value is checked with requireStorableText before anything
 * is sent. An update finds its row by the key field and the key value the change carries. The text
 * is remembered under the change's kind, table and columns, so a run of like changes reuses it.
 */
#include "Query.h"

#include "app/common/Errors.h"
#include "app/data/Connection.h"
#include "app/data/SqlText.h"

// The INSERT or UPDATE statement that writes one posted row back to the query's table.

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

    // Example: an update of NOME and EMAIL on table T, with key field ID, gives the key ("U", "T",
    // "NOME", "EMAIL") and the text "UPDATE T SET NOME = ?, EMAIL = ? WHERE ID = ?". The next
    // change with the same key reuses that text.
    QStringList key{change.inserted ? QStringLiteral("I") : QStringLiteral("U"), m_updateTable};
    key += columns;
    QString text = key == m_writeKey ? m_writeText : QString();
    if (!text.isEmpty()) {
        // A reused update text still ends in the key's marker, so the key value is appended here
        // as well.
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

    // Each value is converted by bindable before it is bound.
    for (QVariant& value : values)
        value = bindable(value);
    PreparedStatement statement = m_connection->preparedForWriting(text);
    statement.exec(values);
    // The row may have been deleted meanwhile (by another console): writing nothing is no success.
    if (statement.numRowsAffected() == 0)
        throw DbError(QStringLiteral("O registro não existe mais no banco de dados: a alteração não foi "
                                     "gravada"));
}
