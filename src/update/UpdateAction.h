#pragma once

#include "app/settings/Settings.h"

class QWidget;

// The side menu's "Atualizar": one update run with the busy notice shown, its outcome told; after
// a run that ends normally the attendant is recorded "OFF" and the program is told to terminate.
// The run takes [update] and the database file from the settings the console already read.
void runUpdateFromMenu(QWidget* mainWindow, const AppSettings& settings);

// At start, before the login dialog: completes or undoes an install that was interrupted, and
// tells the attendant when the folder could not be made whole.
void finishInterruptedUpdate();
