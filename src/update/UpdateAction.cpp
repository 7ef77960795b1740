#include "UpdateAction.h"

#include "HWarning.h"
#include "ReleaseInstaller.h"
#include "ReleaseSigning.h"
#include "app/common/AppInfo.h"
#include "app/common/Errors.h"
#include "app/common/MessageBoxes.h"
#include "app/uDM.h"
#include "presence/OwnPresence.h"
#include "uAutoUpdate.h"

#include <QWidget>

#include <memory>

namespace {

// Whatever ends the run: the notice goes away and the component (with its FTP connection) is freed.
struct RunGuard
{
    std::unique_ptr<TAutoUpdate>& update;
    ~RunGuard()
    {
        HideHWarning();
        update.reset();
    }
};

// Tells the attendant how the run ended. Returns normally after a box the run ends on; a refusal
// ends the run there, after its box, and a failure goes to the standard error report.
void tellOutcome(const UpdateOutcome& outcome)
{
    switch (outcome.kind) {
    case UpdateOutcome::Kind::Failed:
        throw AppError(outcome.message);
    case UpdateOutcome::Kind::Refused:
        showPlainBox(outcome.message);
        throw SilentAbort();
    case UpdateOutcome::Kind::UpToDate:
    case UpdateOutcome::Kind::Installed:
    case UpdateOutcome::Kind::ConnectionFailed:
        showPlainBox(outcome.message);
        return;
    }
}

} // namespace

void runUpdateFromMenu(QWidget* mainWindow, const AppSettings& appSettings)
{
    const UpdateSettings& settings = appSettings.update;
    auto update = std::make_unique<TAutoUpdate>(mainWindow);
    {
        RunGuard guard{update};
        update->SetUsername(settings.userName);
        update->SetPassword(settings.password);
        update->SetHost(settings.host);
        update->SetPort(settings.port);
        update->SetTlsRequired(settings.tlsRequired);
        update->SetTimeoutSeconds(settings.timeoutSeconds);
        update->SetLimits(settings);
        // What the build pins and what this workstation's settings pin: no release lifts either.
        update->SetReleasePublicKeys(acceptedReleaseKeys(settings.releasePublicKeys));
        update->SetDatabaseFile(appSettings.database.sqliteFile);
        ShowHWarning(QStringLiteral(" Iniciando Atualização do Sistema "));
        tellOutcome(update->Execute());
        HideHWarning();
        if (DM)
            recordSignOut(*DM);
        requestTerminate();
    }
}

void finishInterruptedUpdate()
{
    const QString problem = finishInterruptedInstall(programFolder());
    if (!problem.isEmpty())
        showPlainBox(problem);
}
