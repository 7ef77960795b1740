#include "TerminationSignals.h"

#include <QSocketNotifier>

// Windows ends a program through its windows and the session's end, which the main window
// handles; there are no signals to turn into events.
TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {}
TerminationSignals::~TerminationSignals() = default;
void TerminationSignals::readPending() {}
