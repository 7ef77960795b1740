#pragma once

#include "app/settings/Settings.h"

class QWidget;

// The side menu's "Atualizar": one update run with the busy notice shown; after a run that returns
// normally the attendant is recorded "OFF" and the program is told to terminate.
void runUpdateFromMenu(QWidget* mainWindow, const UpdateSettings& settings);

// At start, before the login dialog: completes or undoes an install that was interrupted, and
// tells the attendant when the folder could not be made whole.
void finishInterruptedUpdate();
