#include "Sheets.h"

#include "PageControl.h"

#include "app/session/Rights.h"

#include <QTabWidget>

bool selectSheet(QTabWidget* pages, int k)
{
    if (auto* control = qobject_cast<PageControl*>(pages))
        return control->select(k);
    // Show the new tab before hiding the others: hiding the current tab would make the tab widget
    // jump to a neighbour of its own choosing first.
    pages->setTabVisible(k, true);
    pages->setCurrentIndex(k);
    for (int i = 0; i < pages->count(); ++i) {
        if (i != k)
            pages->setTabVisible(i, false);
    }
    return true;
}

bool sheetAllowed(int sheet, const QString& tipo)
{
    switch (sheet) {
    case Sheet::Index:
    case Sheet::Log:
        return true;
    case Sheet::Users:
    case Sheet::Team:
        return isAdministrator(tipo);
    default:
        return false;
    }
}

bool usersEntryAllowed(const QString& tipo)
{
    return isAdministrator(tipo);
}
