#pragma once

#include <QString>

class QTabWidget;

// The sheets of the main window's page control, in their order.
namespace Sheet {
constexpr int Index = 0; // the web application
constexpr int Log = 1;   // a presence history
constexpr int Users = 2; // the attendants list
constexpr int Team = 3;  // the team's timeline
} // namespace Sheet

// The main window's page control is a view switcher: selecting sheet k makes it current and its tab
// the only visible one, so the tab strip never offers a choice. On the window's own page control
// (PageControl) a sheet its rule refuses is not selected; the return says whether k is showing.
bool selectSheet(QTabWidget* pages, int k);

// Which sheets the attendant of type `tipo` may have on screen: the web application and the presence
// history for everyone, the attendants list and the team's timeline for an administrator only. The
// side menu offers these and the page control shows nothing else.
bool sheetAllowed(int sheet, const QString& tipo);

// The administrator's "Usuários" entry is offered exactly to attendants of type "A" (the whole text,
// letter case and blanks included).
bool usersEntryAllowed(const QString& tipo);
