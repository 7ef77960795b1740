/*
 * Runs a statement directly through the SQLite C interface, behind the StatementBackend interface,
 * and gives back values, column types and errors shaped as the Qt SQLite driver gives them.
 * prepareSqliteStatement compiles the text once. Each exec resets the statement, binds the values
 * by position and steps once, so whether a first row exists is known at once; next hands that row
 * out before stepping further. record builds the column description once per statement from the
 * declared types. Failures go to the owning connection's statementFailed with SQLite's message and
 * code.
 */
#include "app/data/StatementBackends.h"

#include <QSqlError>
#include <QSqlField>
#include <QVector>

#include <sqlite3.h>

// A statement run straight on the embedded file's SQLite handle.

namespace {

// Straight on the embedded file's SQLite handle, with the values and column types the driver
// would give: integers as 64-bit integers, text as text, null as a null text.
class SqliteStatement : public StatementBackend
{
public:
    SqliteStatement(Connection* owner, sqlite3* db) : m_owner(owner), m_db(db) {}
    ~SqliteStatement() override { sqlite3_finalize(m_statement); }

    void prepare(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &m_statement, nullptr) != SQLITE_OK)
            fail(QStringLiteral("Unable to execute statement"));
    }

    void exec(const QVariantList& values) override
    {
        // Resetting first lets the same prepared statement run again after an earlier run stopped
        // midway or failed.
        finish();
        sqlite3_clear_bindings(m_statement);
        // Values bind by position starting at 1, and their count must match the markers exactly; a
        // mismatch is refused before anything runs.
        if (sqlite3_bind_parameter_count(m_statement) != values.size())
            throw DbError(QStringLiteral("Parameter count mismatch"));
        for (qsizetype i = 0; i < values.size(); ++i)
            bind(int(i) + 1, values.at(i));
        // The first step runs the statement: a write completes here, and a query stops on its
        // first row.
        m_position = step(QStringLiteral("Unable to fetch row")) ? Position::FirstRowWaiting : Position::Done;
        // Read right after that step, so a write reports the rows it changed; a query reports the
        // connection's last completed write.
        m_changes = sqlite3_changes(m_db);
    }

    QSqlRecord record() override
    {
        // Built once and kept for the statement's life. Columns from expressions have no declared
        // type and become text.
        if (m_record.isEmpty()) {
            const int columns = sqlite3_column_count(m_statement);
            for (int i = 0; i < columns; ++i) {
                // Double quotes are removed, so a quoted alias matches a field by its bare name.
                const QString name = QString::fromUtf8(sqlite3_column_name(m_statement, i)).remove(u'"');
                const char* declared = sqlite3_column_decltype(m_statement, i);
                // The declared type is lowercased first. Example: "VARCHAR(40)" matches nothing in
                // typeOf and becomes text, while "NUMERIC(10,2)" becomes double.
                QSqlField field(name, QMetaType(declared ? typeOf(QString::fromUtf8(declared).toLower())
                                                         : QMetaType::QString));
                m_record.append(field);
            }
        }
        return m_record;
    }

    bool next() override
    {
        if (m_position == Position::Done)
            return false;
        // The row that exec already stepped to is handed out without stepping again.
        if (m_position == Position::FirstRowWaiting)
            m_position = Position::OnRow;
        else if (!step(QStringLiteral("Unable to fetch row")))
            m_position = Position::Done;
        if (m_position == Position::Done)
            return false;
        const int columns = sqlite3_column_count(m_statement);
        // The row is copied out, so value() reads it until the next call to next.
        m_row.resize(columns);
        for (int i = 0; i < columns; ++i)
            m_row[i] = columnValue(i);
        return true;
    }

    QVariant value(int column) const override { return m_row.value(column); }
    int numRowsAffected() override { return m_changes; }

    void finish() override
    {
        sqlite3_reset(m_statement);
        m_position = Position::Done;
        m_row.clear();
    }

    // A statement is busy between a step that returned a row and its reset. The DONE path resets,
    // so a run that has finished is not active.
    bool active() const override { return m_statement && sqlite3_stmt_busy(m_statement); }

private:
    // The driver's own mapping of declared column types.
    static int typeOf(const QString& declared)
    {
        if (declared == QLatin1String("integer") || declared == QLatin1String("int"))
            return QMetaType::Int;
        if (declared == QLatin1String("double") || declared == QLatin1String("float") ||
            declared == QLatin1String("real") || declared.startsWith(QLatin1String("numeric")))
            return QMetaType::Double;
        if (declared == QLatin1String("blob"))
            return QMetaType::QByteArray;
        if (declared == QLatin1String("boolean") || declared == QLatin1String("bool"))
            return QMetaType::Bool;
        return QMetaType::QString;
    }

    void bind(int index, const QVariant& value)
    {
        int rc = SQLITE_OK;
        // Null and invalid values bind as SQL null.
        if (!value.isValid() || value.isNull()) {
            rc = sqlite3_bind_null(m_statement, index);
        } else {
            switch (value.userType()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::Bool:
                // Integer-like types and booleans bind as 64-bit integers, so true binds as 1.
                rc = sqlite3_bind_int64(m_statement, index, value.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(m_statement, index, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                rc = sqlite3_bind_blob(m_statement, index, bytes.constData(), int(bytes.size()),
                                       SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QString text = value.toString();
                // A null QString binds SQL null, not empty text.
                if (text.isNull()) {
                    rc = sqlite3_bind_null(m_statement, index);
                } else {
                    // Text binds as UTF-16 with its length in bytes, two per unit.
                    // SQLITE_TRANSIENT makes SQLite copy it, because the text is destroyed when
                    // this block ends.
                    rc = sqlite3_bind_text16(m_statement, index, text.utf16(), int(text.size() * 2),
                                             SQLITE_TRANSIENT);
                }
            }
            }
        }
        if (rc != SQLITE_OK)
            fail(QStringLiteral("Unable to bind parameters"));
    }

    // True on a row; false at the end; throws on an error (the statement is reset first).
    bool step(const QString& what)
    {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE) {
            sqlite3_reset(m_statement);
            return false;
        }
        // The message and code are read before the reset, so they describe this step's failure.
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        const QString code = QString::number(sqlite3_errcode(m_db));
        sqlite3_reset(m_statement);
        m_owner->statementFailed(QSqlError(what, message, QSqlError::StatementError, code), QString(), false);
    }

    [[noreturn]] void fail(const QString& what)
    {
        m_owner->statementFailed(QSqlError(what, QString::fromUtf8(sqlite3_errmsg(m_db)),
                                           QSqlError::StatementError, QString::number(sqlite3_errcode(m_db))),
                                 QString(), false);
    }

    QVariant columnValue(int i) const
    {
        switch (sqlite3_column_type(m_statement, i)) {
        case SQLITE_INTEGER:
            // Integers come back as qint64, whatever the column's declared type.
            return QVariant(qint64(sqlite3_column_int64(m_statement, i)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(m_statement, i));
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_statement, i)),
                              sqlite3_column_bytes(m_statement, i));
        case SQLITE_NULL:
            // SQL null comes back as a null QVariant typed as text, as the driver gives it, not as
            // an invalid QVariant.
            return QVariant(QMetaType::fromType<QString>());
        default:
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_statement, i)),
                                     sqlite3_column_bytes(m_statement, i));
        }
    }

    Connection* m_owner;
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    QSqlRecord m_record;
    QVector<QVariant> m_row;
    enum class Position
    {
        FirstRowWaiting, // the run stepped to a first row that next() has not handed out yet
        OnRow,
        Done, // past the last row (the statement is reset), or not run
    };
    Position m_position = Position::Done;
    int m_changes = 0;
};

} // namespace

std::unique_ptr<StatementBackend> prepareSqliteStatement(Connection* owner, sqlite3* db, const QString& text)
{
    // If prepare throws, the unique_ptr destroys the object, and its destructor finalizes whatever
    // handle there is; finalizing a null handle does nothing.
    auto lite = std::make_unique<SqliteStatement>(owner, db);
    lite->prepare(text);
    return lite;
}
