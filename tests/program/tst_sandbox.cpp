// The start-up check that replaces the web engine's one-line refusal to run as root with a report.
#include "support/TestSupport.h"

#include "app/common/ErrorReport.h"
#include "program/WebEngineSandbox.h"

#include <QApplication>
#include <QTest>

#include <unistd.h>

// Each case checks the refusal twice: once as a pure function of the root flag and a given
// environment, and once through this process's real environment, where a refusal must also raise
// the error report.
class SandboxTest : public QObject
{
    Q_OBJECT

private slots:
    void decision_data();
    void decision();
    void rootWithSandboxOnShowsReport();
};

// Only root is refused, and only while neither the variable exists nor the engine flags carry
// --no-sandbox as a whole flag. In the "other engine flags" row, --no-sandboxing must not count as
// --no-sandbox.
void SandboxTest::decision_data()
{
    QTest::addColumn<bool>("root");
    QTest::addColumn<QStringList>("environment"); // NAME=value
    QTest::addColumn<bool>("refused");

    QTest::newRow("user, sandbox on") << false << QStringList() << false;
    QTest::newRow("root, sandbox on") << true << QStringList() << true;
    QTest::newRow("root, other engine flags") << true
                                              << QStringList{QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS=--"
                                                                            "disable-gpu --no-sandboxing")}
                                              << true;
    QTest::newRow("root, variable set")
        << true << QStringList{QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")} << false;
    // The engine only asks whether the variable exists.
    QTest::newRow("root, variable empty")
        << true << QStringList{QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=")} << false;
    QTest::newRow("root, engine flag")
        << true << QStringList{QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox")}
        << false;
}

void SandboxTest::decision()
{
    QFETCH(bool, root);
    QFETCH(QStringList, environment);
    QFETCH(bool, refused);

    // The environment starts empty rather than from the system, so only the row's own entries
    // count. section(0, 0) takes the text before the first '=' and section(1) everything after it,
    // so "NAME=" inserts NAME with an empty value.
    QProcessEnvironment env;
    for (const QString& pair : environment)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    // An empty result means the engine may start; any other text is the refusal, and every refusal
    // must name scripts/run.sh.
    const QString problem = webEngineStartProblem(root, env);
    QCOMPARE(!problem.isEmpty(), refused);
    if (refused)
        QVERIFY2(problem.contains(QStringLiteral("scripts/run.sh")), qPrintable(problem));
}

// This process, as the program would run it: as root with the variable the tests set taken away.
void SandboxTest::rootWithSandboxOnShowsReport()
{
    if (geteuid() != 0)
        QSKIP("needs to run as root");
    QStringList reports;
    setErrorReportObserver([&reports](const QString& text) { reports << text; });
    ModalWatcher watcher;

    // The value and its presence are kept apart because a variable that is set but empty still
    // counts. The variable is put back before the first QVERIFY, which returns on failure, so a
    // failing check cannot leave this process changed.
    const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const bool wasSet = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const bool canStart = webEngineCanStart();
    if (wasSet)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
    QVERIFY(!canStart);
    QCOMPARE(reports.size(), 1);
    QCOMPARE(watcher.boxes().size(), 1);
    QCOMPARE(watcher.boxes().first().icon, QMessageBox::Critical);
    QVERIFY(watcher.boxes().first().text.startsWith(QStringLiteral("O Quimbelo foi iniciado como root")));
    QVERIFY(watcher.boxes().first().text.endsWith(QStringLiteral("executado como root.")));

    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QVERIFY(webEngineCanStart());
    if (!wasSet)
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // Allowing start-up adds no report: the count stays at the one from the refusal.
    QCOMPARE(reports.size(), 1);
    // The observer captures the local list, so it is cleared before that list goes away.
    setErrorReportObserver(nullptr);
}

QTEST_MAIN(SandboxTest)
#include "tst_sandbox.moc"
