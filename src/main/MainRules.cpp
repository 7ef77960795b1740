#include "MainRules.h"

#include <QTabWidget>

void selectSheet(QTabWidget* pages, int k)
{
    // Show the new tab before hiding the others: hiding the current tab would make the tab widget
    // jump to a neighbour of its own choosing first.
    pages->setTabVisible(k, true);
    pages->setCurrentIndex(k);
    for (int i = 0; i < pages->count(); ++i) {
        if (i != k)
            pages->setTabVisible(i, false);
    }
}

bool usersEntryAllowed(const QString& tipo)
{
    return tipo == QLatin1String("A");
}
