#include "UpdateAction.h"

void runUpdateFromMenu(QWidget* mainWindow, const UpdateSettings& settings)
{
    Q_UNUSED(mainWindow);
    Q_UNUSED(settings);
}
