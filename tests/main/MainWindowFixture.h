#pragma once

#include "app/settings/Settings.h"
#include "app/uDM.h"
#include "main/uMain.h"
#include "support/TestSupport.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QList>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

// One console as the program starts it: a real database file, the main window first, the data module
// second, the window shown. Login dialogs are answered in turn from `plan`; each entry signs someone
// in or leaves with "Sair". The answers go through the dialog's own controls when it has them
// (edEmail, edSenha, btnLogar, btnCancelar).
class Console
{
public:
    using LoginStep = std::function<void(QDialog*)>;

    Console();
    ~Console();

    // Starts with a local start page in the program folder.
    void start();
    void start(const AppSettings& settings);

    static LoginStep signIn(const QString& email, const QString& password);
    static LoginStep leave();

    // Starts with `email` signing in at the first login dialog and waits until the window's header
    // names them; the window, or null when the header never does.
    TFMain* startSignedIn(const QString& email, const QString& password);
    // The same over another database (a server's), with this console's start page.
    TFMain* startSignedIn(const QString& email, const QString& password, const DatabaseSettings& database);

    // The rows an attendant has in WHATS_LOG, oldest first: status (trimmed), remark.
    QList<QStringList> logOf(qint64 id) const;
    QString statusOf(qint64 id) const;

    TestDatabase db;
    QTemporaryDir programDir;
    QUrl startPage;
    ModalWatcher watcher;
    std::unique_ptr<TFMain> window;
    std::unique_ptr<TDM> dm;

    QList<LoginStep> plan;
    // Other modal dialogs (not login dialogs) go here; true once it has dealt with one.
    std::function<bool(QWidget*)> otherDialogs;
    int loginDialogs = 0;
    QList<bool> maximisedDuringLogin;
    QStringList errors; // every standard error report shown, and unexpected login dialogs
};

// The header names `email`: the activation sequence after a sign-in has run.
bool headerWritten(const TFMain* window, const QString& email);

// The texts of one column of a grid's model, top to bottom, without the blanks fixed-width columns
// pad them with.
QStringList gridColumn(QAbstractItemModel* model, int column);
