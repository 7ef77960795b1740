/*
 * Refuses the web engine only for a root process whose sandbox is still on. webEngineCanStart
 * turns that refusal into the standard error report before any web view exists.
 */
#include "WebEngineSandbox.h"

#include "app/common/ErrorReport.h"
#include "app/common/Errors.h"
#include "app/common/Platform.h"

#include <QStringList>

QString webEngineStartProblem(bool runningAsRoot, const QProcessEnvironment& environment)
{
    if (!runningAsRoot || environment.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")))
        return QString();
    // Split on spaces only, so just a whole "--no-sandbox" entry counts; "--no-sandbox=1", or
    // flags separated by tabs, do not match.
    const QStringList flags =
        environment.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")).split(u' ', Qt::SkipEmptyParts);
    if (flags.contains(QStringLiteral("--no-sandbox")))
        return QString();
    return QStringLiteral(
        "O Quimbelo foi iniciado como root (administrador do sistema), e o navegador embutido não "
        "funciona como root com a sua proteção (sandbox) ativa.\r\r"
        "Inicie o Quimbelo com o seu usuário comum. Somente em máquinas de desenvolvimento ou "
        "contêineres, onde só existe root, inicie-o por scripts/run.sh, que desativa essa proteção "
        "(QTWEBENGINE_DISABLE_SANDBOX=1) quando executado como root");
}

bool webEngineCanStart()
{
    const QString problem = webEngineStartProblem(runningAsRoot(), QProcessEnvironment::systemEnvironment());
    if (problem.isEmpty())
        return true;
    showErrorReport(std::make_exception_ptr(AppError(problem)));
    return false;
}
