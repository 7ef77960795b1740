#include "AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

namespace {
QString& folderOverride()
{
    static QString folder;
    return folder;
}
bool g_terminateRequested = false;
} // namespace

QString applicationTitleFor(const QString& executableFileName)
{
    const QString base = executableFileName.section(u'.', 0, 0);
    if (base.isEmpty())
        return base;
    return base.left(1) + base.mid(1).toLower();
}

QString applicationTitle()
{
    return applicationTitleFor(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString programFolder()
{
    QString folder = folderOverride().isEmpty() ? QCoreApplication::applicationDirPath() : folderOverride();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

void setProgramFolderOverride(const QString& folder)
{
    folderOverride() = folder;
}

void requestTerminate()
{
    g_terminateRequested = true;
    // exit() ends every running event loop of the thread, so a modal dialog returns first and the
    // handler that showed it runs on before the main loop ends.
    QCoreApplication::exit(0);
}

bool terminateRequested()
{
    return g_terminateRequested;
}

void resetTerminateRequest()
{
    // exit() leaves the thread marked "quit now", which would make every later event loop return
    // at once; one turn of the application loop clears the mark.
    if (QCoreApplication::instance()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    g_terminateRequested = false;
}
