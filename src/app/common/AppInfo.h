#pragma once

#include <QString>

// The application's title: the executable's file name up to its first full stop, every letter
// after the first in lower case ("QUIMBELO.EXE" gives "Quimbelo").
QString applicationTitleFor(const QString& executableFileName);
QString applicationTitle();

// The folder of the running executable, with a trailing separator. Tests may point it elsewhere.
QString programFolder();
void setProgramFolderOverride(const QString& folder);

// The only way the program ends: every event loop, modal ones included, is told to exit.
void requestTerminate();
bool terminateRequested();
void resetTerminateRequest(); // for tests that run several sessions in one process
