#include "uMain.h"

#include "DateLine.h"
#include "PictureButton.h"
#include "PresenceLogView.h"
#include "Sheets.h"
#include "web/WebPane.h"
#include "widgets/ElidedLabel.h"

#include "admin/AttendantsPage.h"
#include "admin/TeamTimelinePage.h"
#include "app/common/AppInfo.h"
#include "app/common/ErrorReport.h"
#include "app/common/MessageBoxes.h"
#include "app/data/GridQuery.h"
#include "app/session/Rights.h"
#include "app/uDM.h"
#include "login/uLogin.h"
#include "presence/OwnPresence.h"
#include "update/UpdateAction.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>

TFMain* FMain = nullptr;

TFMain::~TFMain()
{
    if (FMain == this)
        FMain = nullptr;
}

void TFMain::bindConnection(Connection* connection)
{
    SqlLog->setConnection(connection);
    pageUsers->bindConnection(connection);
    pageEquipe->bindConnection(connection);
}

void TFMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The first showing runs the activation sequence once the message loop has it; later showings
    // (after a modal window closed, after a minimise) never run it again.
    if (!m_activationQueued) {
        m_activationQueued = true;
        QTimer::singleShot(0, this, &TFMain::FormActivate);
    }
}

void TFMain::FormActivate()
{
    guarded([this] {
        Browser->setProgramFolder(programFolder());
        Browser->Navigate(m_settings.webStartPage);
        showLoginDialog(this);
        // The web session is the attendant's own from here on.
        Browser->setAttendant(DM->FIDUser);
        // From here on the sequence also runs when the dialog ended because the program is ending.
        showMaximized();
        selectSheet(Pagina, SheetIndex);
        showSignedInAttendant();
    });
}

void TFMain::showSignedInAttendant()
{
    lblUsuario->setText(QStringLiteral(" Usuário : ") + DM->FNomeUser);
    lblEmail->setText(QStringLiteral("     Email : ") + DM->FEmailUser);
    AplicaPermissoes();
    // The administrator's views stay on screen only for an administrator, and what they read goes
    // with the one who read it.
    if (!Pagina->allowed(Pagina->selected()))
        selectSheet(Pagina, SheetIndex);
    if (!usersEntryAllowed(DM->FTipoUser)) {
        pageUsers->forget();
        pageEquipe->forget();
    }
}

void TFMain::forgetPreviousAttendant()
{
    // Dialogs and message boxes the previous attendant left open (a log-out can come while one is
    // up): closed unanswered, so nothing of theirs can be seen behind the login dialog or answered
    // by the next attendant. A pending edit of an attendant's row is dropped, never written.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && !qobject_cast<TFLogin*>(dialog))
            dialog->reject();
    }
    DM->User->Cancel();
    DM->User->Close();
    pageUsers->forget();
    pageEquipe->forget();
    SqlLog->Close();
    pnTempoOnline->clear();
}

void TFMain::AtualizaData()
{
    guarded([this] { lblData->setText(dateLineText(QLocale::system(), QDateTime::currentDateTime())); });
}

void TFMain::AplicaPermissoes()
{
    guarded([this] {
        const bool allowed = usersEntryAllowed(DM->FTipoUser);
        imgUsers->setVisible(allowed);
        lblUser->setVisible(allowed);
        imgEquipe->setVisible(allowed);
        lblEquipe->setVisible(allowed);
    });
}

void TFMain::DeslogarUsuario()
{
    guarded([this] {
        if (m_loggingOut)
            return;
        m_loggingOut = true;
        const auto reset = qScopeGuard([this] { m_loggingOut = false; });
        if (!askConfirmation(QStringLiteral("Deseja realmente Deslogar do Sistema?")))
            return;
        pnMenu->setVisible(pnMenu->isHidden());
        selectSheet(Pagina, SheetIndex);
        recordSignOut(*DM);
        // The web session goes with the attendant: behind the login dialog the view is neutral.
        Browser->signOut();
        forgetPreviousAttendant();
        showLoginDialog(this);
        // Signed in again, possibly as someone else: the header, the rights and the web session
        // follow the new attendant, never the previous one.
        if (!terminateRequested()) {
            Browser->setAttendant(DM->FIDUser);
            showSignedInAttendant();
        }
    });
}

void TFMain::imgUserClick()
{
    guarded([this] {
        pnMenu->setVisible(pnMenu->isHidden());
        selectSheet(Pagina, SheetIndex);
    });
}

void TFMain::Image1Click()
{
    guarded([this] { showMinimized(); });
}

void TFMain::btnSairClick()
{
    guarded([this] { DeslogarUsuario(); });
}

void TFMain::imgSenhaClick()
{
    guarded([this] { openPasswordDialog(this); });
}

void TFMain::imgLogClick()
{
    guarded([this] { openLog(DM->FIDUser, QString()); });
}

void TFMain::showAttendantHistory(const QString& id, const QString& name)
{
    guarded([&] {
        requireAdministrator(QStringLiteral("Histórico"));
        openLog(id, name);
    });
}

void TFMain::openLog(const QString& id, const QString& name)
{
    selectSheet(Pagina, SheetLog);
    pnTempoOnline->clear();
    SqlLog->Close();
    SqlLog->ParamByName(QStringLiteral("ID")).SetAsString(id);
    SqlLog->Open();
    pnTempoOnline->showFor(DM->Conn, id, name);
}

void TFMain::imgUsersClick()
{
    guarded([this] {
        requireAdministrator(QStringLiteral("Usuários"));
        selectSheet(Pagina, SheetUsers);
        pageUsers->refresh();
    });
}

void TFMain::imgEquipeClick()
{
    guarded([this] {
        requireAdministrator(QStringLiteral("Equipe"));
        selectSheet(Pagina, SheetTeam);
        pageEquipe->showToday();
    });
}

void TFMain::imgAtualizaClick()
{
    guarded([this] {
        // Every update run ends the program: a download still running would be cut short anyway.
        Browser->cancelDownloads();
        Browser->closeWindows();
        runUpdateFromMenu(this, m_settings);
    });
}

void TFMain::closeEvent(QCloseEvent* event)
{
    // The window never closes; the request becomes the log-out question.
    event->ignore();
    guarded([this] { DeslogarUsuario(); });
}

void TFMain::recordSignedOut()
{
    if (!DM || DM->FStatusUser != QLatin1String("ON") || DM->FIDUser.isEmpty())
        return;
    recordSignOut(*DM);
}

void TFMain::sessionEnding()
{
    guarded([this] { recordSignedOut(); });
    requestTerminate();
}
