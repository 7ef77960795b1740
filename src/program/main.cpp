#include "app/common/AppInfo.h"
#include "app/common/FontFallbacks.h"
#include "app/settings/Settings.h"
#include "main/uMain.h"
#include "program/StartUp.h"
#include "program/Translations.h"
#include "program/WebEngineSandbox.h"
#include "update/UpdateAction.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // the embedded web view needs it
    QApplication app(argc, argv);
    // Only a terminate request ends the program; closing windows never does.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(applicationTitle());
    // Before any window and before the web engine starts, which reads the locale only then.
    installPortuguese();
    installFontFallbacks();
    // An update the previous run did not live to finish is completed or undone first.
    finishInterruptedUpdate();
    if (!webEngineCanStart())
        return 1;

    RunningProgram program = startProgram(AppSettings::loadDefault());
    program.mainWindow->show();
    return QApplication::exec();
}
