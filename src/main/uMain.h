#pragma once

#include "PageControl.h"
#include "PictureButton.h"
#include "Sheets.h"
#include "widgets/ElidedLabel.h"

#include "app/settings/Settings.h"

#include <QMainWindow>

class AttendantsPage;
class Connection;
class GridQuery;
class OnlineTimePanel;
class QLabel;
class QAbstractTableModel;
class QTableView;
class TeamTimelinePage;
class WebPane;

// The attendant's workspace, the program's main window: the header with the live date line and the
// signed-in attendant, the side menu, and the page control that shows one view at a time (the web
// application, the attendant's presence log, the administrator's list of attendants).
//
// The window never closes: a close request is refused and turned into the log-out question. The
// program ends through the application's terminate request, or when the operating system ends the
// user's session (the attendant is then recorded offline first).
class TFMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFMain(const AppSettings& settings, QWidget* parent = nullptr);
    ~TFMain() override;

    // Binds the window's own queries to the data module's connection once it exists.
    void bindConnection(Connection* connection);

    // The activation sequence: web view set-up and navigation, the first sign-in, then the window is
    // maximised and the header and permissions are written. Runs once, queued from the first showing.
    void FormActivate();
    void AtualizaData();
    void AplicaPermissoes();
    void DeslogarUsuario();

    // Click handlers of the pictures.
    void imgUserClick();
    void Image1Click();
    void btnSairClick();
    void imgSenhaClick();
    void imgLogClick();
    // The administrator's list. Like every administrator's action it checks the type of the one
    // signed in when it runs, and refuses anyone else with nothing read.
    void imgUsersClick();
    // The administrator's "Equipe": the team's presence timeline, today.
    void imgEquipeClick();
    void imgAtualizaClick();
    // An administrator's "Histórico" on the attendants list: the same view, that attendant's rows.
    void showAttendantHistory(const QString& id, const QString& name);

    // The operating system ends the user's session: a signed-in attendant is recorded "OFF" and the
    // program ends, without a question.
    void sessionEnding();

    // Header
    QWidget* pnTop = nullptr;
    QWidget* Panel4 = nullptr;
    PictureButton* imgUser = nullptr;
    QWidget* Panel5 = nullptr;
    QWidget* pnUsuario = nullptr;
    QLabel* lblData = nullptr;
    ElidedLabel* lblEmail = nullptr;
    ElidedLabel* lblUsuario = nullptr;
    QWidget* Panel6 = nullptr;
    PictureButton* Image1 = nullptr;
    QWidget* pnSair = nullptr;
    PictureButton* btnSair = nullptr;

    // Side menu
    QWidget* pnMenu = nullptr;
    PictureButton* imgSenha = nullptr;
    PictureButton* imgLog = nullptr;
    PictureButton* imgUsers = nullptr;
    QLabel* lblUser = nullptr;
    PictureButton* imgEquipe = nullptr;
    QLabel* lblEquipe = nullptr;
    PictureButton* imgAtualiza = nullptr;

    // Views
    PageControl* Pagina = nullptr;
    QWidget* tbMain = nullptr;
    QWidget* tbLog = nullptr;
    QWidget* tbUsers = nullptr;
    WebPane* Browser = nullptr;
    AttendantsPage* pageUsers = nullptr;
    QWidget* tbEquipe = nullptr;
    TeamTimelinePage* pageEquipe = nullptr;

    // Presence log view
    GridQuery* SqlLog = nullptr;
    QAbstractTableModel* DSLog = nullptr;
    QWidget* Panel2 = nullptr;
    QTableView* DBGrid1 = nullptr;
    OnlineTimePanel* pnTempoOnline = nullptr; // inside Panel2

    static constexpr int SheetIndex = Sheet::Index;
    static constexpr int SheetLog = Sheet::Log;
    static constexpr int SheetUsers = Sheet::Users;
    static constexpr int SheetTeam = Sheet::Team;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void buildTopBar(QWidget* parent);
    void buildSideMenu(QWidget* parent);
    void buildPages(QWidget* parent);
    void buildLogView();
    void openLog(const QString& id, const QString& name);
    void recordSignedOut();
    // The header names the signed-in attendant and the Users entry follows their type.
    void showSignedInAttendant();
    // At log-out, before anyone else can sign in: what the previous attendant read or had open goes.
    void forgetPreviousAttendant();

    AppSettings m_settings;
    bool m_activationQueued = false;
    bool m_loggingOut = false;
};

extern TFMain* FMain;
