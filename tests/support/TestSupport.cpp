/*
 * Test helpers around the console's data layer: a throwaway SQLite database with its own Qt
 * connection for checking what the console wrote, a hook that turns open-statement reports into
 * test failures, a few start-up and edit shortcuts, and a timer-driven watcher that answers modal
 * windows. The hook is installed at program load and replaced while an OpenStatementRecorder
 * lives. The watcher polls every 10 ms on the event loop, so it only acts while the test is
 * waiting in a loop.
 */
#include "TestSupport.h"

#include "app/data/Connection.h"
#include "app/data/Query.h"
#include "app/data/SqliteSetup.h"
#include "app/uDM.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

namespace {
// Each TestDatabase gets a distinct Qt connection name (test-reader-1, test-reader-2, ...),
// because QSqlDatabase keys connections by name.
int databaseCounter = 0;

void failOnOpenStatement(const QString& starting, const QStringList& stillOpen)
{
    const QByteArray message =
        QStringLiteral("a statement started while another of the same connection still held a result\n"
                       "starting:\n%1\nstill open:\n%2")
            .arg(starting, stillOpen.join(QStringLiteral("\n--\n")))
            .toLocal8Bit();
    // Inside a test function the failure is marked on that test at this point; outside one, qFatal
    // ends the process.
    if (QTest::currentTestFunction())
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    else
        qFatal("%s", message.constData());
}

void reportOpenStatementsAsFailures()
{
    Connection::setOpenStatementReport(failOnOpenStatement);
}
// Q_CONSTRUCTOR_FUNCTION runs this during static initialisation, before main, so any test program
// linking this file starts with the failing report installed.
Q_CONSTRUCTOR_FUNCTION(reportOpenStatementsAsFailures)

} // namespace

OpenStatementRecorder::OpenStatementRecorder()
{
    // Replaces the process-wide report with one that only collects; the lambda captures this, and
    // the destructor puts the failing report back.
    Connection::setOpenStatementReport([this](const QString& starting, const QStringList& stillOpen) {
        m_reports << Report{starting, stillOpen};
    });
}

OpenStatementRecorder::~OpenStatementRecorder()
{
    Connection::setOpenStatementReport(failOnOpenStatement);
}

// m_dir is declared before m_file, so the temporary folder already exists when m_file's path is
// computed from it.
TestDatabase::TestDatabase()
    : m_file(m_dir.filePath(QStringLiteral("Quimbelo.db"))),
      m_connectionName(QStringLiteral("test-reader-%1").arg(++databaseCounter))
{
    createSqliteSchema(m_file);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_file);
    // The busy timeout lets this reader wait up to 10 s for a lock held by the console's own
    // connection instead of failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open())
        qFatal("cannot open the test database: %s", qPrintable(db.lastError().text()));
}

TestDatabase::~TestDatabase()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

DatabaseSettings TestDatabase::settings() const
{
    DatabaseSettings s;
    s.kind = DatabaseSettings::Kind::EmbeddedSqlite;
    s.sqliteFile = m_file;
    s.loginTimeoutSeconds = 10;
    return s;
}

qint64 TestDatabase::addAttendant(const QString& name, const QString& email, const QString& password,
                                  const QString& type, const QString& status, const QString& sector)
{
    AttendantRecord r;
    r.name = name;
    r.email = email;
    r.password = password;
    r.type = type;
    r.status = status;
    r.sector = sector;
    return ::addAttendant(m_file, r);
}

// Values bind positionally to the ? placeholders in order. Any prepare or exec error aborts the
// whole test program with the SQL and the driver's text. Each row holds every column of the result
// in select order.
QList<QVariantList> TestDatabase::rows(const QString& sql, const QVariantList& values) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName));
    query.prepare(sql);
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec())
        qFatal("test query failed: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    QList<QVariantList> out;
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i);
        out << row;
    }
    return out;
}

// Gives the first column of the first row, or an invalid QVariant when there is no row: statusOf()
// for an unknown id gives an empty string this way.
QVariant TestDatabase::scalar(const QString& sql, const QVariantList& values) const
{
    const auto result = rows(sql, values);
    return result.isEmpty() || result.first().isEmpty() ? QVariant() : result.first().first();
}

void TestDatabase::exec(const QString& sql, const QVariantList& values) const
{
    rows(sql, values);
}

QStringList TestDatabase::dump() const
{
    QStringList out;
    for (const QString& table : {QStringLiteral("WHATS_ATENDENTES"), QStringLiteral("WHATS_LOG")}) {
        // Rows come in ID order with cells joined by '|', and NULL is shown as <null> so that it
        // differs from empty text: a row (1, 'Ana', NULL) gives "WHATS_ATENDENTES|1|Ana|<null>".
        for (const QVariantList& row : rows(QStringLiteral("select * from %1 order by ID").arg(table))) {
            QStringList cells{table};
            for (const QVariant& cell : row)
                cells << (cell.isNull() ? QStringLiteral("<null>") : cell.toString());
            out << cells.join(u'|');
        }
    }
    return out;
}

QString TestDatabase::statusOf(qint64 id) const
{
    return scalar(QStringLiteral("select STATUS from WHATS_ATENDENTES where id = ?"), {id}).toString();
}

QList<QStringList> TestDatabase::logOf(qint64 id) const
{
    QList<QStringList> out;
    for (const QVariantList& row :
         rows(QStringLiteral("select STATUS, OBS from WHATS_LOG where IDATENDENTE = ? order by ID"), {id}))
        out << QStringList{row.value(0).toString(), row.value(1).toString()};
    return out;
}

void verifyOdbcDriver()
{
    // QFAIL returns only from this helper; the calling test goes on unless it checks
    // QTest::currentTestFailed().
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        QFAIL("the QODBC driver is not installed (libqt6sql6-odbc)");
}

void verifyDataModuleStarts(TDM& dm)
{
    // The watcher exists before DataModuleCreate, so any box shown during the start is answered
    // instead of blocking, and its texts become the failure message.
    ModalWatcher watcher;
    dm.DataModuleCreate();
    QVERIFY2(watcher.boxes().isEmpty(), qPrintable(watcher.texts().join(u'\n')));
    QVERIFY(dm.Conn->Connected());
}

void postAttendantEdit(Query& user, qint64 id, const QString& field, const QString& value)
{
    user.ParamByName(QStringLiteral("ID")).SetAsInteger(int(id));
    user.Open();
    user.Edit();
    user.FieldByName(field).SetAsString(value);
    user.Post();
}

ModalWatcher::ModalWatcher()
{
    // A modal box's own event loop still fires this timer, so the box is seen while the code that
    // opened it is waiting.
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
    m_timer.start();
}

QStringList ModalWatcher::texts() const
{
    QStringList out;
    for (const Box& box : m_boxes)
        out << box.text;
    return out;
}

// Each tick handles one modal window. A queued key wins over queued buttons. With no button
// queued, or NoButton queued, Ok is clicked if the box has it and No otherwise, and a chosen
// button the box lacks rejects the box. For example, a Yes/No box with an empty queue gets No.
void ModalWatcher::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        m_boxes << Box{box->windowTitle(), box->text(), box->icon(), box->textFormat()};
        if (!m_keys.isEmpty()) {
            QWidget* focus = box->focusWidget();
            // The key goes to the box's focus widget, as a keyboard user's would. The box was
            // recorded before the key, so a box the key leaves open is recorded again on the next
            // tick.
            QTest::keyClick(focus ? focus : box, m_keys.takeFirst());
            return;
        }
        QMessageBox::StandardButton button =
            m_answers.isEmpty() ? QMessageBox::NoButton : m_answers.takeFirst();
        if (button == QMessageBox::NoButton)
            button = box->button(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::No;
        if (QAbstractButton* b = box->button(button))
            b->click();
        else
            box->reject();
        return;
    }
    // Any other modal window goes to the handler again on every 10 ms tick for as long as it stays
    // the active modal widget.
    if (m_dialogHandler)
        m_dialogHandler(modal);
}
