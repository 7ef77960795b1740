#pragma once

#include <QColor>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

class Connection;
class QAbstractItemModel;
class GridQuery;
class ListRefresher;
class QAction;
class QFrame;
class QMenu;
class QTableView;

// The colour a cell's text is drawn in: offline attendants ("OFF", letter for letter) in pure red,
// everything else in the standard colour.
QColor statusTextColor(const QString& status, const QColor& standard);

// The question asked before an attendant's status is switched. "\r" stands for a line break.
QString trocarStatusQuestion(const QString& name, const QString& current, const QString& proposed);

// The background of a selected offline row: red letters on it keep a contrast of about 5:1.
inline const QColor SelectedOfflineBackground{0, 0, 48};

// Draws every cell of an offline attendant's row in red, selected or not.
class StatusRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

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
    // Reads the list afresh (the sheet has already been selected by the caller); an administrator's
    // only, refused to anyone else with nothing read.
    void refresh();
    // Empties the list and stops its re-reading: the one who read it signs out.
    void forget();

    GridQuery* SqlUsers() const { return m_sqlUsers; }
    QTableView* gridUsers() const { return m_grid; }
    // The grid's data source: the list query's rows.
    QAbstractItemModel* DsUsers() const;
    QFrame* Panel3() const { return m_panel3; }
    QMenu* PopupMenu1() const { return m_popup; }
    QAction* ppTrocarStatus() const { return m_ppTrocarStatus; }
    QAction* AlterarUsurio1() const { return m_alterarUsurio1; }
    QAction* ppHistorico() const { return m_ppHistorico; }
    ListRefresher* refresher() const { return m_refresher; }
    // How often the list re-reads itself while it is showing; 0 or less: never.
    void setRefreshSeconds(int seconds);

    // The menu's actions; each checks that the one signed in now is an administrator before it
    // reads or writes anything.
    void ppTrocarStatusClick();
    void AlterarUsurio1Click();
    void ppHistoricoClick();

signals:
    // "Histórico" on a row: show that attendant's presence history, read-only.
    void historyRequested(const QString& id, const QString& name);

private:
    void reopenList();
    void setupColumns();
    void popupAt(const QPoint& globalPos);

    GridQuery* m_sqlUsers = nullptr;
    QFrame* m_panel3 = nullptr;
    QTableView* m_grid = nullptr;
    QMenu* m_popup = nullptr;
    QAction* m_ppTrocarStatus = nullptr;
    QAction* m_alterarUsurio1 = nullptr;
    QAction* m_ppHistorico = nullptr;
    ListRefresher* m_refresher = nullptr;
};

// The side menu's "Senha" entry: opens the password change dialog for the signed-in attendant.
void openPasswordDialog(QWidget* parent);
