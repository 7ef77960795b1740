#pragma once

#include <QTabWidget>

#include <functional>

// The main window's page control, a view switcher: one sheet at a time, and only the program chooses
// it. The current sheet's tab is the only visible and the only enabled one, so the tab strip never
// offers a choice. A change of sheet that does not come from select() (the tab widget's Ctrl+Tab,
// Ctrl+Shift+Tab, Ctrl+PgDn and Ctrl+PgUp, the tab bar's arrow keys, wheel and mnemonics, an
// accessibility action on a tab) is undone at once, so the sheet shown and the tab strip always agree.
// select() refuses a sheet the rule does not allow.
class PageControl : public QTabWidget
{
    Q_OBJECT
public:
    // Whether a sheet may be shown, asked at every selection.
    using Rule = std::function<bool(int sheet)>;

    explicit PageControl(QWidget* parent = nullptr);

    void setRule(Rule rule) { m_rule = std::move(rule); }
    bool allowed(int sheet) const;

    // Shows sheet k alone. Returns false, changing nothing, when the rule refuses it.
    bool select(int k);
    // The sheet the program selected last.
    int selected() const { return m_selected; }
    // Until the first selection every tab stays visible, as built; only the current one is enabled.
    void lockToCurrent();

private:
    void onCurrentChanged(int index);

    Rule m_rule;
    int m_selected = 0;
    bool m_selecting = false;
};
