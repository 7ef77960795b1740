#pragma once

#include "app/settings/Settings.h"

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>

#include <functional>

class Query;
class TDM;

// A real SQLite database file made from the project's schema, in a folder of its own.
class TestDatabase
{
public:
    TestDatabase();
    ~TestDatabase();

    QString folder() const { return m_dir.path(); }
    QString file() const { return m_file; }
    DatabaseSettings settings() const;

    qint64 addAttendant(const QString& name, const QString& email, const QString& password,
                        const QString& type = QStringLiteral("U"),
                        const QString& status = QStringLiteral("OFF"), const QString& sector = QString());

    // Reads and writes through a connection of its own, as another console would.
    QList<QVariantList> rows(const QString& sql, const QVariantList& values = {}) const;
    QVariant scalar(const QString& sql, const QVariantList& values = {}) const;
    void exec(const QString& sql, const QVariantList& values = {}) const;

    // Both tables in full, one line per row in key order ("table|col|col…"): two dumps compare
    // equal exactly when nothing was written in between.
    QStringList dump() const;

    // An attendant's STATUS in WHATS_ATENDENTES.
    QString statusOf(qint64 id) const;
    // An attendant's WHATS_LOG rows, oldest first: STATUS as stored (CHAR(10), filled with blanks), OBS.
    QList<QStringList> logOf(qint64 id) const;

private:
    QTemporaryDir m_dir;
    QString m_file;
    QString m_connectionName;
};

// Every test program that links this support fails the running test function, at the spot, when
// a connection reports a statement starting while another of its statements still holds a result
// (a write then stays uncommitted behind that read on the embedded file; a server refuses it).
// While a recorder lives, the reports go to it instead, for the tests of the report itself.
class OpenStatementRecorder
{
public:
    struct Report
    {
        QString starting;
        QStringList stillOpen;
    };
    OpenStatementRecorder();
    ~OpenStatementRecorder();
    OpenStatementRecorder(const OpenStatementRecorder&) = delete;
    OpenStatementRecorder& operator=(const OpenStatementRecorder&) = delete;
    const QList<Report>& reports() const { return m_reports; }
    void clear() { m_reports.clear(); }

private:
    QList<Report> m_reports;
};

// Fails the test when Qt's ODBC driver, which the way to SQL Server goes through, is not installed.
void verifyOdbcDriver();

// The data module's start as the program runs it (DataModuleCreate): it must connect without showing
// any box.
void verifyDataModuleStarts(TDM& dm);

// The edit buffer `user` opened on attendant `id`, with `field` set to `value` and posted: the change
// waits in the cache for ApplyUpdates.
void postAttendantEdit(Query& user, qint64 id, const QString& field, const QString& value);

// Answers modal windows as they appear, recording what each message box said. Message boxes are
// answered from the queue of buttons (Ok, or No, when the queue is empty); other modal windows go
// to the dialog handler, which returns true once it has dealt with one.
class ModalWatcher : public QObject
{
    Q_OBJECT
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        Qt::TextFormat format;
    };

    ModalWatcher();
    void answer(QMessageBox::StandardButton button) { m_answers << button; }
    // The next box is answered with this key, pressed where the box has the focus, as a keyboard user
    // answers it (Return takes its default button, Esc its way out). Keys go before queued buttons.
    void answerWithKey(Qt::Key key) { m_keys << key; }
    void setDialogHandler(std::function<bool(QWidget*)> handler) { m_dialogHandler = std::move(handler); }
    const QList<Box>& boxes() const { return m_boxes; }
    QStringList texts() const;
    void clear() { m_boxes.clear(); }

private:
    void poll();

    QTimer m_timer;
    QList<QMessageBox::StandardButton> m_answers;
    QList<Qt::Key> m_keys;
    QList<Box> m_boxes;
    std::function<bool(QWidget*)> m_dialogHandler;
    QWidget* m_lastDialog = nullptr;
};
