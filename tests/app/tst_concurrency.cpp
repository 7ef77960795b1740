// Several consoles at once on the embedded default: every presence change of every process lands.
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <memory>
#include <vector>

class TestConcurrency : public QObject
{
    Q_OBJECT

private slots:
    // Eight worker processes each write 200 alternating changes for their own attendant on one
    // file at the same time. No change may be lost and none may land on another attendant.
    void eightConsolesRecordingAtOnce()
    {
        constexpr int processes = 8;
        constexpr int changes = 200;
        TestDatabase db;
        QStringList ids;
        for (int i = 0; i < processes; ++i)
            ids << QString::number(
                db.addAttendant(QStringLiteral("p%1").arg(i), QStringLiteral("p%1@t").arg(i), QString()));

        // The worker program must be built next to this test executable.
        const QString worker = QCoreApplication::applicationDirPath() + QStringLiteral("/presence_worker");
        std::vector<std::unique_ptr<QProcess>> running;
        for (int i = 0; i < processes; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProgram(worker);
            p->setArguments({db.file(), ids.at(i), QString::number(changes)});
            running.push_back(std::move(p));
        }
        // All processes start before any is waited on, so their writes overlap.
        for (auto& p : running)
            p->start();
        for (auto& p : running) {
            QVERIFY(p->waitForFinished(120000));
            // On failure, the message shows the worker's standard error, which holds its AppError
            // text.
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                     p->readAllStandardError().constData());
        }
        // 8 × 200 = 1600 log rows in total, and 200 for each id below.
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_LOG")).toInt(), processes * changes);
        for (const QString& id : ids) {
            QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_LOG WHERE IDATENDENTE = ?"), {id})
                         .toInt(),
                     changes);
            // the last change of each process (an "OFF") is the status that stands
            QCOMPARE(db.scalar(QStringLiteral("SELECT STATUS FROM WHATS_ATENDENTES WHERE id = ?"), {id})
                         .toString(),
                     QStringLiteral("OFF"));
        }
    }
};

QTEST_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
