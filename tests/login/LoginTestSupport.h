#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

// Every login test keeps the per-user settings in a folder of its own, chosen before anything in
// the process has asked where they live, so the real user's settings are never read or written.
#define QUIMBELO_LOGIN_TEST_MAIN(TestClass)                                                                  \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        QTemporaryDir configHome;                                                                            \
        if (!configHome.isValid())                                                                           \
            qFatal("no temporary folder for the settings");                                                  \
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));                                    \
        QApplication app(argc, argv);                                                                        \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
