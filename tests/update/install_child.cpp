// A separate process that installs a release the way the updater does, for tests that kill it
// half-way: install_child ARCHIVE PROGRAM_FOLDER VERSION [POINT]
// With POINT, the install writes PROGRAM_FOLDER/../paused when it reaches that point and waits
// there to be killed.
#include "update/ReleaseInstaller.h"
#include "update/uAutoUpdate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4 && args.size() != 5)
        return 2;
    if (args.size() == 5) {
        const QString point = args.at(4);
        const QString marker = QDir(args.at(2)).absoluteFilePath(QStringLiteral("../paused"));
        ReleaseInstaller::setFaultHook([point, marker](const QString& at) {
            if (at != point)
                return;
            QFile file(marker);
            if (file.open(QIODevice::WriteOnly))
                file.close();
            for (;;)
                QThread::sleep(1);
        });
    }
    try {
        ReleaseInstaller installer(args.at(2), updateExecutableName(), updateBackupName(),
                                   QStringLiteral("versionLocal.ini"));
        installer.stage(args.at(1));
        installer.install(args.at(3));
    } catch (const AppError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
