#include "app/AppInfo.h"
#include "app/Settings.h"
#include "app/uDM.h"
#include "main/uMain.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // the embedded web view needs it
    QApplication app(argc, argv);
    // Only a terminate request ends the program; closing windows never does.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(applicationTitle());

    const AppSettings settings = AppSettings::loadDefault();

    // The main window first, then the data module; the window's queries are bound to the
    // connection before the data module opens it.
    auto mainWindow = std::make_unique<TFMain>(settings);
    FMain = mainWindow.get();
    auto dataModule = std::make_unique<TDM>(settings.database);
    DM = dataModule.get();
    FMain->bindConnection(DM->Conn);
    DM->DataModuleCreate();

    FMain->show();
    const int code = QApplication::exec();

    mainWindow.reset();
    dataModule.reset();
    return code;
}
