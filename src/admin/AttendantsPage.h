#pragma once

#include <QWidget>

class Connection;
class GridQuery;
class QTableView;

// The attendants list shown on the main window's "Usuários" sheet: the list query SqlUsers, the grid
// gridUsers with offline attendants in red, and the context menu with "Trocar Status" and
// "Alterar Usuário".
class AttendantsPage : public QWidget
{
    Q_OBJECT
public:
    explicit AttendantsPage(QWidget* parent = nullptr);
    ~AttendantsPage() override;

    void bindConnection(Connection* connection);
    // Reads the list afresh (the sheet has already been selected by the caller).
    void refresh();

    GridQuery* SqlUsers() const { return m_sqlUsers; }
    QTableView* gridUsers() const { return m_grid; }

    void ppTrocarStatusClick();
    void AlterarUsurio1Click();

private:
    GridQuery* m_sqlUsers = nullptr;
    QTableView* m_grid = nullptr;
};

// The side menu's "Senha" entry: opens the password change dialog for the signed-in attendant.
void openPasswordDialog(QWidget* parent);
