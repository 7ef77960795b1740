#pragma once

#include "CredentialStore.h"

#include <QDialog>

class QCheckBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in dialog. A new one is created for every sign-in and shown modally; its modal showing
// ends after a successful sign-in or when the program is terminating ("Sair"). It has no title bar
// and no keys of its own: Enter and Escape do nothing.
class TFLogin : public QDialog
{
    Q_OBJECT
public:
    explicit TFLogin(QWidget* parent = nullptr);
    ~TFLogin() override;

    // Only a successful sign-in or the end of the program closes the dialog.
    void reject() override;

    QFrame* Panel1;
    QLabel* Image1;
    QLabel* Image3;
    QLabel* lblEmail;
    QLineEdit* edEmail;
    QLabel* Image2;
    QLabel* lblSenha;
    QLineEdit* edSenha;
    QCheckBox* chkRemember;
    QFrame* Panel2;
    QPushButton* btnLogar;
    QPushButton* btnCancelar;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void FormCreate();
    void btnLogarClick();
    void btnCancelarClick();

    CredentialStore m_credentials;
};

// The latest login dialog while it is shown, otherwise null.
extern TFLogin* FLogin;

// Creates a new login dialog over the given window, shows it modally and returns when its modal
// showing has ended (signed in, or the program is terminating).
void showLoginDialog(QWidget* parent);
