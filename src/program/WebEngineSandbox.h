#pragma once

#include <QProcessEnvironment>
#include <QString>

// The embedded web engine refuses to start as root while its sandbox is on, and then ends the whole
// process with one line on stderr. The console checks first, so the user gets a window that says
// what to do.

// Why the web engine would refuse to start, or an empty text. The sandbox is off when
// QTWEBENGINE_DISABLE_SANDBOX is set (to any value) or the engine's flags carry --no-sandbox.
QString webEngineStartProblem(bool runningAsRoot, const QProcessEnvironment& environment);

// The same for this process. When the engine would refuse, shows the standard error report and
// returns false; the caller then ends the program.
bool webEngineCanStart();
