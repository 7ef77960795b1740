#include "StartUp.h"

#include "app/ErrorReport.h"
#include "app/Errors.h"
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
    // A mistake in [web] or [update] is told once here; what it belongs to stays unused.
    if (!settings.configurationError.isEmpty())
        guarded([&settings] { throw AppError(settings.configurationError); });
    return program;
}
