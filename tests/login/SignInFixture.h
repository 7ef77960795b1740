#pragma once

#include "app/uDM.h"
#include "login/uLogin.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <functional>

// Ana Souza (ana@taruvi.com, "Segredo1") in a fresh database file, and the real data module over it,
// started, as the global DM.
struct SignInDatabase
{
    explicit SignInDatabase(const QString& type = QStringLiteral("U"))
        : ana(db.addAttendant(QStringLiteral("Ana Souza"), QStringLiteral("ana@taruvi.com"),
                              QStringLiteral("Segredo1"), type)),
          dm(db.settings())
    {
        dm.DataModuleCreate();
        DM = &dm;
    }

    TestDatabase db;
    qint64 ana;
    TDM dm;
};

// Once the login dialog is up and modal, hands it to `action` (once).
class LoginDriver : public QObject
{
public:
    explicit LoginDriver(std::function<void(TFLogin*)> action) : m_action(std::move(action))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_done || !FLogin || QApplication::activeModalWidget() != FLogin)
                return;
            m_done = true;
            m_timer.stop();
            m_action(FLogin);
        });
        m_timer.start();
    }
    bool done() const { return m_done; }

private:
    std::function<void(TFLogin*)> m_action;
    QTimer m_timer;
    bool m_done = false;
};

// Shows `mainWindow` and the login dialog over it, and signs Ana in through the dialog with "Lembrar
// Senha" as it opens (checked). False when the dialog never came up to be answered.
inline bool signInWithTheBoxChecked(QWidget& mainWindow)
{
    mainWindow.resize(800, 600);
    mainWindow.show();
    LoginDriver driver([](TFLogin* dialog) {
        QVERIFY(dialog->chkRemember->isChecked());
        dialog->edEmail->setText(QStringLiteral("ana@taruvi.com"));
        dialog->edSenha->setText(QStringLiteral("Segredo1"));
        dialog->btnLogar->click();
    });
    showLoginDialog(&mainWindow);
    return driver.done();
}
