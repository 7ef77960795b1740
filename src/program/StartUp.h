#pragma once

#include "app/settings/Settings.h"

#include <memory>

class TDM;
class TFMain;

// The two objects that live for the whole run. Destroyed windows first, then the data module,
// which closes the connection; nothing is written to the database on the way out.
struct RunningProgram
{
    std::unique_ptr<TFMain> mainWindow;
    std::unique_ptr<TDM> dataModule;
    RunningProgram() = default;
    RunningProgram(RunningProgram&&) = default;
    RunningProgram& operator=(RunningProgram&&) = default;
    ~RunningProgram();
};

// Start-up in its fixed order: the main window first, then the data module; the window's queries
// are bound to the connection, then the data module opens it (a failure is reported once and
// start-up goes on; settings that cannot be used are reported the same way). Sets the globals FMain
// and DM. The caller shows the window and runs the loop.
RunningProgram startProgram(const AppSettings& settings);
