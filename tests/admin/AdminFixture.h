#pragma once

#include "support/TdsServer.h"
#include "support/TestSupport.h"

#include "admin/AttendantsPage.h"
#include "app/common/ErrorReport.h"
#include "app/uDM.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QStringList>
#include <QTableView>
#include <QTest>

#include <functional>
#include <memory>

// Ana Admin, the administrator every test here signs in as, added to `db`.
inline qint64 addAdministrator(TestDatabase& db)
{
    return db.addAttendant(QStringLiteral("Ana Admin"), QStringLiteral("ana@taruvi.test"),
                           QStringLiteral("segredo"), QStringLiteral("A"), QStringLiteral("OFF"),
                           QStringLiteral("Suporte"));
}

// A fresh database file with the administrator in it, and the real data module as the global DM once
// signIn() has opened it. Error reports are recorded as they are shown (a watcher answers their boxes).
struct AdminDatabase
{
    ~AdminDatabase()
    {
        setErrorReportObserver({});
        dm.reset();
    }

    // Opens the data module on `settings` as the global DM and signs the administrator in.
    bool signIn(const DatabaseSettings& settings)
    {
        dm = std::make_unique<TDM>(settings);
        DM = dm.get();
        setErrorReportObserver([this](const QString& text) { reports << text; });
        return DM->LogarUsuario(QStringLiteral("ana@taruvi.test"), QStringLiteral("segredo"));
    }

    int logRows(qint64 id) const
    {
        return db.scalar(QStringLiteral("select count(*) from WHATS_LOG where IDATENDENTE = ?"), {id})
            .toInt();
    }
    QVariant column(qint64 id, const QString& name) const
    {
        return db.scalar(QStringLiteral("select %1 from WHATS_ATENDENTES where id = ?").arg(name), {id});
    }

    TestDatabase db;
    std::unique_ptr<TDM> dm;
    qint64 adminId = addAdministrator(db);
    QStringList reports;
};

// The administrator signed in; a test that cannot get that far stops the program. Given a TDS test
// server, the data module reaches the file through it, as a console reaches SQL Server.
struct AdminFixture : AdminDatabase
{
    explicit AdminFixture(TdsServer* server = nullptr)
    {
        if (server && !server->start(db.file()))
            qFatal("the TDS test server did not start");
        if (!signIn(server ? server->settings() : db.settings()))
            qFatal("the administrator could not sign in");
    }
};

// The TDS test server on the administrator's file and the data module signed in through it. `fill`
// adds what the test needs to the file before the server starts. Whether the server came up and the
// administrator signed in is the test's to check (VERIFY_SIGNED_IN_THROUGH_SERVER).
struct AdminServerFixture : AdminDatabase
{
    explicit AdminServerFixture(const TdsServer::Options& options = {},
                                const std::function<void(TestDatabase&)>& fill = {})
    {
        if (fill)
            fill(db);
        started = server.start(db.file(), options);
        if (!started)
            return;
        signedIn = signIn(server.settings());
    }
    ~AdminServerFixture()
    {
        // The data module leaves before the server it is connected to.
        setErrorReportObserver({});
        dm.reset();
    }

    TdsServer server;
    bool started = false;
    bool signedIn = false;
};

// The fixture's server came up and the administrator signed in through it.
#define VERIFY_SIGNED_IN_THROUGH_SERVER(f)                                                                   \
    do {                                                                                                     \
        QVERIFY2((f).started, qPrintable((f).server.errorString()));                                         \
        QVERIFY((f).signedIn);                                                                               \
    } while (false)

// The attendants list on its own, bound to the global DM's connection, shown and read.
struct AttendantsList
{
    AttendantsList()
    {
        page.bindConnection(DM->Conn);
        page.resize(900, 400);
        page.show();
        page.refresh();
    }
    QAbstractItemModel* model() const { return page.gridUsers()->model(); }
    int column(const QString& name) const
    {
        for (int c = 0; c < model()->columnCount(); ++c) {
            if (model()->headerData(c, Qt::Horizontal).toString().compare(name, Qt::CaseInsensitive) == 0)
                return c;
        }
        return -1;
    }
    QString cell(int row, const QString& name) const
    {
        return model()->index(row, column(name)).data().toString();
    }
    int rowOf(qint64 id) const
    {
        for (int r = 0; r < model()->rowCount(); ++r) {
            if (model()->index(r, column(QStringLiteral("ID"))).data().toLongLong() == id)
                return r;
        }
        return -1;
    }
    void selectRow(int row)
    {
        page.gridUsers()->setCurrentIndex(model()->index(row, column(QStringLiteral("NOME"))));
    }
    // The attendant's row made current; nothing changes when the list does not hold it.
    void selectId(qint64 id)
    {
        if (const int row = rowOf(id); row >= 0)
            selectRow(row);
    }

    AttendantsPage page;
};

// A UTF-8 literal as a QString, for the crafted names and remarks below and what tests expect of them.
inline QString operator""_q(const char* text, std::size_t size)
{
    return QString::fromUtf8(text, qsizetype(size));
}

// An attendant with a crafted presence history. Rows: "yyyy-MM-dd HH:mm STATUS[|remark]".
struct Crafted
{
    const char* name;
    const char* email;
    const char* sector;
    QList<const char*> rows;
};

// One crafted history row of attendant `id` written to WHATS_LOG.
inline void addHistoryRow(const TestDatabase& db, qint64 id, const QString& row)
{
    const QString remark = row.section(u'|', 1);
    const QString main = row.section(u'|', 0, 0);
    const QDateTime at = QDateTime::fromString(main.left(16), QStringLiteral("yyyy-MM-dd HH:mm"));
    db.exec(QStringLiteral("insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) values (?, ?, ?, ?)"),
            {id, at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), main.mid(17),
             remark.isEmpty() ? QVariant(QString()) : QVariant(remark)});
}

// The crafted attendants, "OFF" in the attendants table, each with its history.
inline void addCrafted(TestDatabase& db, const QList<Crafted>& team)
{
    for (const Crafted& c : team) {
        const qint64 id =
            db.addAttendant(QString::fromUtf8(c.name), QString::fromUtf8(c.email), QStringLiteral("x"),
                            QStringLiteral("U"), QStringLiteral("OFF"), QString::fromUtf8(c.sector));
        for (const char* row : c.rows)
            addHistoryRow(db, id, QString::fromUtf8(row));
    }
}

// Histories both team timeline suites write (the embedded one and the one through the TDS test
// server), for days up to 2024-06-12.
namespace TeamHistories {
// Older rows, then an "ON" across midnight.
inline const Crafted acrossMidnight{
    "Bruno Noite",
    "bruno@taruvi.test",
    "Suporte",
    {"2024-06-01 08:00 ON", "2024-06-01 17:00 OFF", "2024-06-11 22:00 ON", "2024-06-12 02:00 OFF"}};
// An open "ON", switched by the administrator.
inline const Crafted openSwitched{
    "Carla Aberta", "carla@taruvi.test", "Vendas", {"2024-06-12 09:30 ON| Alterado por ana@taruvi.test"}};
// "OFF" without "ON", after older rows.
inline const Crafted offWithoutOn{
    "Eva Sem On",
    "eva@taruvi.test",
    "Vendas",
    {"2024-06-10 08:00 ON", "2024-06-10 09:00 OFF", "2024-06-12 07:00 OFF", "2024-06-12 11:00 OFF"}};
// No rows; an accented name, sorted by its letter, not by its accent.
inline const Crafted noRows{"Álvaro Sem Registro", "alvaro@taruvi.test", "Vendas", {}};
} // namespace TeamHistories

// A click that runs from the event loop, not from the watcher's own timer, so that a box it opens
// can be answered.
inline void clickLater(QAbstractButton* button)
{
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}
