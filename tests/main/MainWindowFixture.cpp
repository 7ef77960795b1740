/*
 * Builds a test console around the real main window and data module. The constructor writes a
 * small start page into a temporary program folder, routes every error report into `errors` and
 * installs a dialog handler on the watcher; `start()` then creates the window first and the data
 * module second, publishes both through the `FMain` and `DM` globals and shows the window. Login
 * dialogs are answered by taking the next step off `plan`, so tests queue steps before starting.
 * Each dialog is counted once, and the handler records whether the window was maximised when it
 * appeared. The destructor undoes every hook in reverse, and free helpers read the header's e-mail
 * line and a grid column.
 */
#include "MainWindowFixture.h"

#include "app/common/AppInfo.h"
#include "app/common/ErrorReport.h"
#include "login/uLogin.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {
// Returns the child named `name` when it is itself a QLineEdit, otherwise the first QLineEdit
// inside it, and null when the dialog has no child of that name.
QLineEdit* editNamed(QDialog* dialog, const QString& name)
{
    QWidget* widget = dialog->findChild<QWidget*>(name);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit;
    return widget ? widget->findChild<QLineEdit*>() : nullptr; // a labelled edit holds its line edit
}
} // namespace

Console::Console()
{
    // The web engine may still write its profile files after the window is gone; the test program
    // removes the whole temporary folder at exit instead.
    programDir.setAutoRemove(false);
    // The same path serves as the URL and as the file; if opening fails, nothing is written and no
    // error is raised, but the URL is still set.
    startPage = QUrl::fromLocalFile(programDir.filePath(QStringLiteral("start.html")));
    QFile page(programDir.filePath(QStringLiteral("start.html")));
    if (page.open(QIODevice::WriteOnly))
        page.write("<html><head><title>Entrar</title></head><body>Atendimento</body></html>");
    page.close();

    // The observer captures `this`, so the destructor clears it before the console goes away.
    setErrorReportObserver([this](const QString& text) { errors << text; });
    // The handler returns true only when it answered the widget itself; non-login modals go to
    // `otherDialogs` when one is set, and otherwise it returns false.
    watcher.setDialogHandler([this](QWidget* widget) {
        auto* dialog = qobject_cast<TFLogin*>(widget);
        if (!dialog)
            return otherDialogs ? otherDialogs(widget) : false;
        // The property marks a dialog as already answered, so a dialog the watcher reports again
        // is not answered twice and `loginDialogs` counts each dialog once.
        if (dialog->property("answeredByTest").toBool())
            return false;
        dialog->setProperty("answeredByTest", true);
        ++loginDialogs;
        // One entry per login dialog; it is false when the window does not exist yet as well as
        // when it is not maximised.
        maximisedDuringLogin << (window && window->isMaximized());
        // With no step left, the dialog is logged as an error and dismissed through `leave()`, so
        // an unplanned login shows up in `errors` instead of waiting for an answer.
        if (plan.isEmpty()) {
            errors << QStringLiteral("unexpected login dialog");
            leave()(dialog);
        } else {
            // Steps are used first in, first out: the first dialog gets plan[0], the next one
            // plan[1].
            plan.takeFirst()(dialog);
        }
        return true;
    });
}

Console::~Console()
{
    // The window is destroyed before the data module, the reverse of their creation, and the
    // globals are then nulled so nothing can reach the freed objects through them.
    window.reset();
    dm.reset();
    FMain = nullptr;
    DM = nullptr;
    // Process-wide hooks set by the constructor and `start()` are reset, so the next test's
    // console begins with the defaults.
    setErrorReportObserver(nullptr);
    setProgramFolderOverride(QString());
    resetTerminateRequest();
}

void Console::start()
{
    AppSettings settings;
    settings.database = db.settings();
    settings.webStartPage = startPage;
    start(settings);
}

void Console::start(const AppSettings& settings)
{
    // Set before the window is built, so anything the window or data module looks up in the
    // program folder during construction finds `programDir`.
    setProgramFolderOverride(programDir.path());
    window = std::make_unique<TFMain>(settings);
    FMain = window.get();
    dm = std::make_unique<TDM>(settings.database);
    DM = dm.get();
    window->bindConnection(DM->Conn);
    DM->DataModuleCreate();
    window->show();
}

TFMain* Console::startSignedIn(const QString& email, const QString& password)
{
    return startSignedIn(email, password, db.settings());
}

TFMain* Console::startSignedIn(const QString& email, const QString& password,
                               const DatabaseSettings& database)
{
    AppSettings settings;
    settings.database = database;
    settings.webStartPage = startPage;
    // Appended to `plan`: steps queued earlier answer the first dialogs, and this one answers a
    // later dialog.
    plan << signIn(email, password);
    start(settings);
    TFMain* w = window.get();
    // `w` is taken before the wait so the predicate checks one fixed window; the result is null if
    // the header never names `email` within qWaitFor's timeout.
    return QTest::qWaitFor([&] { return headerWritten(w, email); }) ? w : nullptr;
}

Console::LoginStep Console::signIn(const QString& email, const QString& password)
{
    // Captures copies of the credentials, so the step can run long after `signIn` has returned.
    return [email, password](QDialog* dialog) {
        QLineEdit* emailEdit = editNamed(dialog, QStringLiteral("edEmail"));
        QLineEdit* passwordEdit = editNamed(dialog, QStringLiteral("edSenha"));
        auto* button = dialog->findChild<QAbstractButton*>(QStringLiteral("btnLogar"));
        // The dialog is driven through its widgets only when all three controls are found;
        // "remember" is unticked before the texts go in.
        if (emailEdit && passwordEdit && button) {
            if (auto* remember = dialog->findChild<QCheckBox*>(QStringLiteral("chkRemember")))
                remember->setChecked(false);
            emailEdit->setText(email);
            passwordEdit->setText(password);
            button->click();
            return;
        }
        // A dialog without its controls: sign in the way its "Entrar" does.
        guarded([&] {
            if (DM->LogarUsuario(email, password))
                dialog->accept();
        });
    };
}

Console::LoginStep Console::leave()
{
    return [](QDialog* dialog) {
        // Cancel is clicked when present; a dialog without `btnCancelar` ends the session through
        // a terminate request, which the destructor resets.
        if (auto* button = dialog->findChild<QAbstractButton*>(QStringLiteral("btnCancelar")))
            button->click();
        else
            requestTerminate();
    };
}

QList<QStringList> Console::logOf(qint64 id) const
{
    QList<QStringList> out;
    // The rows are ordered by ID, so `constLast()` is the newest entry; STATUS is trimmed, while
    // OBS is kept as stored, including any leading blank.
    const auto rows =
        db.rows(QStringLiteral("select STATUS, OBS from WHATS_LOG where IDATENDENTE = ? order by ID"), {id});
    for (const QVariantList& row : rows)
        out << QStringList{row.value(0).toString().trimmed(), row.value(1).toString()};
    return out;
}

QString Console::statusOf(qint64 id) const
{
    return db.statusOf(id);
}

bool headerWritten(const TFMain* window, const QString& email)
{
    return window->lblEmail->text() == QStringLiteral("     Email : ") + email;
}

QStringList gridColumn(QAbstractItemModel* model, int column)
{
    QStringList out;
    // Reads each row's display data in the given column; a model with no rows gives an empty list.
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, column).data().toString().trimmed();
    return out;
}
