#include "StartUp.h"

#include "app/uDM.h"
#include "main/uMain.h"

RunningProgram::~RunningProgram()
{
    mainWindow.reset();
    dataModule.reset();
}

RunningProgram startProgram(const AppSettings& settings)
{
    RunningProgram program;
    program.mainWindow = std::make_unique<TFMain>(settings);
    FMain = program.mainWindow.get();
    program.dataModule = std::make_unique<TDM>(settings.database);
    DM = program.dataModule.get();
    FMain->bindConnection(DM->Conn);
    DM->DataModuleCreate();
    return program;
}
