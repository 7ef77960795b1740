#include "UpdateAction.h"

#include "HWarning.h"
#include "ReleaseInstaller.h"
#include "ReleaseSigning.h"
#include "app/common/AppInfo.h"
#include "app/common/MessageBoxes.h"
#include "app/uDM.h"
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

} // namespace

void runUpdateFromMenu(QWidget* mainWindow, const UpdateSettings& settings)
{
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
        ShowHWarning(QStringLiteral(" Iniciando Atualização do Sistema "));
        update->Execute();
        HideHWarning();
        if (DM) {
            DM->FStatusUser = QStringLiteral("OFF");
            DM->GravarLog(QString(), QString());
        }
        requestTerminate();
    }
}

void finishInterruptedUpdate()
{
    const QString problem = finishInterruptedInstall(programFolder());
    if (!problem.isEmpty())
        showPlainBox(problem);
}
