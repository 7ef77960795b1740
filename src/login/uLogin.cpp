#include "uLogin.h"

TFLogin* FLogin = nullptr;

TFLogin::TFLogin(QWidget* parent) : QDialog(parent) {}

TFLogin::~TFLogin() = default;

void showLoginDialog(QWidget* parent)
{
    TFLogin dialog(parent);
    FLogin = &dialog;
    dialog.exec();
    FLogin = nullptr;
}
