// A separate process that installs a release the way the updater does, for tests that kill it
// half-way: install_child ARCHIVE PROGRAM_FOLDER VERSION
#include "update/ReleaseInstaller.h"
#include "update/uAutoUpdate.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4)
        return 2;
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
