#pragma once

#include <QString>

class QTabWidget;

// The main window's page control is a view switcher: selecting sheet k makes it current and its tab
// the only visible one, so the tab strip never offers a choice.
void selectSheet(QTabWidget* pages, int k);

// The administrator's "Usuários" entry is offered exactly to attendants of type "A" (the whole text,
// letter case and blanks included).
bool usersEntryAllowed(const QString& tipo);
