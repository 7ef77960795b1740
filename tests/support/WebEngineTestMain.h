#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Entry of a test that starts the web engine. The engine may write after its views are gone (shader
// cache, profile, settings, temporary files), so every folder it and the program use lives in one
// throw-away folder, removed only after the application has shut the engine down. HOME is there too:
// the engine's certificate database ($HOME/.pki/nssdb) and the Downloads folder are the test's own.
template <typename Test> int webEngineTestMain(int argc, char* argv[])
{
    QTemporaryDir home;
    qputenv("TMPDIR", home.path().toLocal8Bit());
    const QString userHome = home.filePath(QStringLiteral("home"));
    QDir().mkpath(userHome);
    qputenv("HOME", userHome.toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        Test test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}
