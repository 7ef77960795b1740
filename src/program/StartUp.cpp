#include "StartUp.h"

#include "app/common/ErrorReport.h"
#include "app/common/Errors.h"
#include "app/session/PresenceFollower.h"
#include "app/session/SessionRecord.h"
#include "app/session/SessionRecovery.h"
#include "app/uDM.h"
#include "main/uMain.h"
#include "program/TerminationSignals.h"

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

    // A console that died with an attendant signed in left a record behind: settle it before anyone
    // signs in here. From now on this console keeps its own.
    const QString database = databaseIdentity(settings.database);
    if (DM->Conn->Connected())
        guarded([&] { settleLeftSessions(*DM, database, sessionRecordFolder()); });
    auto* keeper = new SessionKeeper(DM, database, sessionRecordFolder(), DM);
    // The signed-in attendant's presence follows the workstation: its sleeps, and if the firm
    // wants it its lock and idle time.
    new PresenceFollower(DM, keeper, settings.presence, WorkstationSignals::system(),
                         WorkstationClock::system(), DM);
    // Asked to end by the system (Unix signals): as when the operating system ends the session.
    auto* termination = new TerminationSignals(FMain);
    QObject::connect(termination, &TerminationSignals::received, FMain, &TFMain::sessionEnding);
    return program;
}
