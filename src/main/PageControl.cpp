#include "PageControl.h"

#include <QScopedValueRollback>

PageControl::PageControl(QWidget* parent) : QTabWidget(parent)
{
    connect(this, &QTabWidget::currentChanged, this, &PageControl::onCurrentChanged);
}

bool PageControl::allowed(int sheet) const
{
    return sheet >= 0 && sheet < count() && (!m_rule || m_rule(sheet));
}

bool PageControl::select(int k)
{
    if (!allowed(k))
        return false;
    QScopedValueRollback<bool> selecting(m_selecting, true);
    m_selected = k;
    // Show the new tab before hiding the others: hiding the current tab would make the tab widget
    // jump to a neighbour of its own choosing first.
    setTabEnabled(k, true);
    setTabVisible(k, true);
    setCurrentIndex(k);
    for (int i = 0; i < count(); ++i) {
        if (i != k) {
            setTabVisible(i, false);
            // The tab widget's keys skip only disabled sheets, hidden ones they reach.
            setTabEnabled(i, false);
        }
    }
    return true;
}

void PageControl::lockToCurrent()
{
    m_selected = currentIndex();
    for (int i = 0; i < count(); ++i)
        setTabEnabled(i, i == m_selected);
}

void PageControl::onCurrentChanged(int index)
{
    if (m_selecting || index == m_selected || m_selected < 0 || m_selected >= count())
        return;
    // Not the program's choice: back to the selected sheet.
    QScopedValueRollback<bool> selecting(m_selecting, true);
    setCurrentIndex(m_selected);
}
