#pragma once

#include "support/TdsServer.h"
#include "support/TestSupport.h"

#include "app/common/ErrorReport.h"
#include "app/uDM.h"

#include <QAbstractButton>
#include <QMetaObject>
#include <QStringList>
#include <QTest>

#include <memory>

// A fresh database file with a signed-in administrator and the real data module as the global DM.
// Error reports are recorded as they are shown (the watcher answers their boxes). Given a TDS test
// server, the data module reaches the file through it, as a console reaches SQL Server.
struct AdminFixture
{
    explicit AdminFixture(TdsServer* server = nullptr)
    {
        adminId = db.addAttendant(QStringLiteral("Ana Admin"), QStringLiteral("ana@taruvi.test"),
                                  QStringLiteral("segredo"), QStringLiteral("A"), QStringLiteral("OFF"),
                                  QStringLiteral("Suporte"));
        if (server && !server->start(db.file()))
            qFatal("the TDS test server did not start");
        dm = std::make_unique<TDM>(server ? server->settings() : db.settings());
        DM = dm.get();
        setErrorReportObserver([this](const QString& text) { reports << text; });
        if (!DM->LogarUsuario(QStringLiteral("ana@taruvi.test"), QStringLiteral("segredo")))
            qFatal("the administrator could not sign in");
    }
    ~AdminFixture()
    {
        setErrorReportObserver({});
        dm.reset();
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
    qint64 adminId = 0;
    QStringList reports;
};

// A click that runs from the event loop, not from the watcher's own timer, so that a box it opens
// can be answered.
inline void clickLater(QAbstractButton* button)
{
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}
