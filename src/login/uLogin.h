#pragma once

#include <QDialog>

// The sign-in dialog. A new one is created for every sign-in and shown modally; its modal showing
// ends after a successful sign-in or when the program is terminating ("Sair").
class TFLogin : public QDialog
{
    Q_OBJECT
public:
    explicit TFLogin(QWidget* parent = nullptr);
    ~TFLogin() override;
};

// The latest login dialog while it is shown, otherwise null.
extern TFLogin* FLogin;

// Creates a new login dialog over the given window, shows it modally and returns when its modal
// showing has ended (signed in, or the program is terminating).
void showLoginDialog(QWidget* parent);
