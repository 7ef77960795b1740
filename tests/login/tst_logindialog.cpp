// The login dialog as the attendant uses it: real widgets offscreen, a real SQLite file, a real
// data module, and the remembered credentials in a private keyring (with-keyring.sh) and settings
// in a temporary folder.
#include "LoginTestSupport.h"
#include "SecretServiceTestSupport.h"
#include "SignInFixture.h"
#include "app/common/AppInfo.h"
#include "app/common/ErrorReport.h"
#include "app/common/Platform.h"
#include "app/uDM.h"
#include "login/CredentialStore.h"
#include "login/uLogin.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStyle>

#include <functional>
#include <memory>

namespace {

const QString kBoxText =
    QStringLiteral("Erro de Autenticação\nUsuário e/ou senha inválidos. Por favor, verifique suas "
                   "credenciais e tente novamente.");

// Path of the per-user settings file; init deletes it so each test starts with no remembered
// e-mail, and the Sair test compares its bytes before and after.
QString settingsFile()
{
    return openUserSettings()->fileName();
}

// Stores the pair through a fresh store, without any dialog, so a test can start with something
// already remembered and check what a later dialog replaces or forgets.
void rememberDirectly(const QString& email, const QString& password)
{
    CredentialStore().remember(email, password);
}

// Gives an empty array when the file cannot be opened, so a settings file that is missing both
// before and after compares equal.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The flag is kept apart from the text because a stored empty secret (found, text empty) has to be
// told from no secret at all; callers that only need the text leave the pointer null.
QString storedSecret(bool* found = nullptr)
{
    QString secret;
    const bool ok = CredentialStore().readSecret(secret);
    if (found)
        *found = ok;
    return secret;
}

} // namespace

class TestLoginDialog : public QObject
{
    Q_OBJECT

private:
    // Rebuilt in init for every test and freed in cleanup, so the log and attendant tables start
    // fresh each time.
    std::unique_ptr<SignInDatabase> m_data;
    // Parent of every dialog, shown at a fixed geometry so the dialog's centring can be measured
    // against it.
    std::unique_ptr<QWidget> m_mainWindow;
    // Texts passed to the error-report observer installed in initTestCase; cleared in init so each
    // test sees only its own reports.
    QStringList m_reports;

    int logRows() const
    {
        // A successful sign-in adds exactly one row here and a failed or cancelled one adds none,
        // which is how the tests tell them apart.
        return m_data->db.scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_LOG")).toInt();
    }

    // The main window's modal showing, ended by "Sair" so a test that goes wrong cannot hang.
    void showAndDrive(const std::function<void(TFLogin*)>& action)
    {
        // The driver has to exist before showLoginDialog, because that call does not return until
        // the modal showing ends; done() then confirms the action really ran.
        LoginDriver driver(action);
        showLoginDialog(m_mainWindow.get());
        QVERIFY(driver.done());
    }

    // A terminate request leaves every later event loop ending at once; the application's own
    // loop, run once, puts that right for the next test.
    static void endTerminateRequest()
    {
        // The request is reset first; the zero timer is queued before exec so the loop quits on
        // its first pass instead of waiting.
        resetTerminateRequest();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

private slots:
    void initTestCase()
    {
        // The credential store is reached through the session bus, so without one every keyring
        // check below would fail for an unrelated reason.
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                 "run this test through with-keyring.sh");
        setErrorReportObserver([this](const QString& text) { m_reports << text; });
    }

    void init()
    {
        // Each test must begin with no stored password; a failed delete would leak the previous
        // test's secret into this one.
        QVERIFY(CredentialStore().deleteSecret());
        QFile::remove(settingsFile());
        m_reports.clear();
        m_data = std::make_unique<SignInDatabase>(QStringLiteral("A"));
        m_mainWindow = std::make_unique<QWidget>();
        // The window is shown and exposed before any test so dialogs get a real, mapped parent to
        // centre over and be modal against.
        m_mainWindow->setGeometry(100, 80, 900, 700);
        m_mainWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_mainWindow.get()));
    }

    void cleanup()
    {
        // The window goes first, taking any child dialogs with it; DM is then cleared and the
        // database freed, and a terminate request left behind by Sair is ended so the next test's
        // event loops run.
        m_mainWindow.reset();
        DM = nullptr;
        m_data.reset();
        if (terminateRequested())
            endTerminateRequest();
    }

    void layoutAndTexts()
    {
        TFLogin dialog(m_mainWindow.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dialog.size(), QSize(351, 314));
        // Equal minimum and maximum sizes mean the dialog cannot be resized.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Login"));
        QCOMPARE(dialog.font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(dialog.font().pointSize(), 8);
        // Centres are compared with a tolerance of 4 pixels (Manhattan length) so integer rounding
        // of the 351 by 314 dialog over the 900 by 700 window still passes.
        const QPoint offset = dialog.geometry().center() - m_mainWindow->geometry().center();
        QVERIFY2(offset.manhattanLength() <= 4, "the dialog is centred over the main window");

        QCOMPARE(dialog.Panel1->geometry(), QRect(0, 0, 351, 272));
        QCOMPARE(dialog.Panel1->frameShape(), QFrame::Panel);
        QCOMPARE(dialog.Panel1->frameShadow(), QFrame::Raised);
        QCOMPARE(dialog.Panel2->geometry(), QRect(0, 272, 351, 42));
        QCOMPARE(dialog.Image1->geometry(), QRect(1, 0, 350, 129));
        QCOMPARE(dialog.Image1->pixmap().size(), QSize(275, 112));
        QCOMPARE(dialog.Image1->alignment(), Qt::AlignCenter);
        QCOMPARE(dialog.Image3->geometry(), QRect(27, 157, 24, 24));
        QCOMPARE(dialog.Image2->geometry(), QRect(27, 204, 24, 24));
        QCOMPARE(dialog.Image3->pixmap().size(), QSize(24, 24));
        QCOMPARE(dialog.Image2->pixmap().size(), QSize(24, 24));
        QCOMPARE(dialog.edEmail->geometry(), QRect(57, 156, 249, 25));
        QCOMPARE(dialog.edSenha->geometry(), QRect(57, 203, 249, 25));
        QCOMPARE(dialog.edEmail->echoMode(), QLineEdit::Normal);
        QCOMPARE(dialog.edSenha->echoMode(), QLineEdit::Password);
        // The password mask is checked through the style hint, which returns the mask character as
        // an int, here the code of '*'.
        QCOMPARE(dialog.edSenha->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                    dialog.edSenha),
                 int(u'*'));
        QCOMPARE(dialog.chkRemember->geometry(), QRect(57, 232, 123, 17));
        QCOMPARE(dialog.btnLogar->parentWidget(), dialog.Panel2);
        QCOMPARE(dialog.btnLogar->geometry(), QRect(36, 9, 75, 25));
        QCOMPARE(dialog.btnCancelar->geometry(), QRect(210, 9, 75, 25));

        // Each caption sits just above its edit.
        for (const auto& [label, edit] :
             {std::pair{dialog.lblEmail, dialog.edEmail}, std::pair{dialog.lblSenha, dialog.edSenha}}) {
            // Each caption is left-aligned with its edit and ends 1 to 5 pixels above it: bottom
            // must be below the edit's top, and the gap at most 5.
            QCOMPARE(label->x(), edit->x());
            QVERIFY(label->geometry().bottom() < edit->y());
            QVERIFY(edit->y() - label->geometry().bottom() <= 5);
            QCOMPARE(label->font().family(), QStringLiteral("Segoe UI"));
            QCOMPARE(label->font().pointSize(), 8);
            QVERIFY(label->font().bold());
            QCOMPARE(edit->font().pointSize(), 10);
            QVERIFY(!edit->font().bold());
        }
        QCOMPARE(dialog.lblEmail->text(), QStringLiteral("Digite seu Email :"));
        QCOMPARE(dialog.lblSenha->text(), QStringLiteral("Digite sua Senha :"));
        QCOMPARE(dialog.chkRemember->text(), QStringLiteral("Lembrar Senha"));
        QCOMPARE(dialog.chkRemember->font().pointSize(), 10);
        QVERIFY(dialog.chkRemember->font().bold());
        QCOMPARE(dialog.btnLogar->text(), QStringLiteral("Entrar"));
        QCOMPARE(dialog.btnCancelar->text(), QStringLiteral("Sair"));
        QCOMPARE(dialog.btnLogar->font().family(), QStringLiteral("Tahoma"));
        // Neither button is default or auto-default, which is why Return and Enter do nothing in
        // the next-but-one test.
        QVERIFY(!dialog.btnLogar->isDefault() && !dialog.btnLogar->autoDefault());
        QVERIFY(!dialog.btnCancelar->isDefault() && !dialog.btnCancelar->autoDefault());
    }

    void tabOrderStartsInEmail()
    {
        TFLogin dialog(m_mainWindow.get());
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Focus arrives asynchronously after activation, so the check is retried until edEmail has
        // it.
        QTRY_COMPARE(QApplication::focusWidget(), dialog.edEmail);

        // Five Tab presses visit every field once and wrap back to the e-mail edit, proving the
        // order is a closed cycle.
        const QList<QWidget*> expected{dialog.edSenha, dialog.chkRemember, dialog.btnLogar,
                                       dialog.btnCancelar, dialog.edEmail};
        for (QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void enterAndEscapeDoNothing()
    {
        TFLogin dialog(m_mainWindow.get());
        dialog.setModal(true);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.edEmail->setText(QStringLiteral("ana@taruvi.com"));
        dialog.edSenha->setText(QStringLiteral("Segredo1"));

        // Return, Enter and Escape are each sent to all four widgets with valid credentials typed;
        // none may sign in, close or end the program.
        for (QWidget* target :
             {static_cast<QWidget*>(dialog.edEmail), static_cast<QWidget*>(dialog.edSenha),
              static_cast<QWidget*>(dialog.btnLogar), static_cast<QWidget*>(dialog.btnCancelar)}) {
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Enter);
            QTest::keyClick(target, Qt::Key_Escape);
        }
        // close() is refused: the dialog stays visible with result 0, nothing is logged and no
        // user is set.
        dialog.close();
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(logRows(), 0);
        QVERIFY(!terminateRequested());
        QVERIFY(DM->FEmailUser.isEmpty());
    }

    void nothingRememberedOpensEmptyAndCreatesNothing()
    {
        TFLogin dialog(m_mainWindow.get());
        QVERIFY(dialog.edEmail->text().isEmpty());
        QVERIFY(dialog.edSenha->text().isEmpty());
        // The box starts checked even when nothing was ever remembered, and merely opening the
        // dialog must not create the settings file.
        QVERIFY(dialog.chkRemember->isChecked());
        QVERIFY(!QFile::exists(settingsFile()));
        // Starts true so the assertion proves readSecret itself reported nothing found.
        bool found = true;
        storedSecret(&found);
        QVERIFY(!found);
    }

    void rememberedValuesFillTheFields_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        // With an empty password no secret is written, so the password field must come out empty
        // from a missing secret.
        QTest::newRow("only email") << QStringLiteral("ana@taruvi.com") << QString();
        QTest::newRow("both") << QStringLiteral("ana@taruvi.com") << QStringLiteral("Segredo1");
    }

    void rememberedValuesFillTheFields()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        {
            // The settings object lives in its own scope so it is destroyed, writing the value
            // out, before the dialog reads it.
            const auto settings = openUserSettings();
            settings->setValue(QStringLiteral("Email"), email);
        }
        if (!password.isEmpty())
            QVERIFY(CredentialStore().writeSecret(password));

        TFLogin dialog(m_mainWindow.get());
        QCOMPARE(dialog.edEmail->text(), email);
        QCOMPARE(dialog.edSenha->text(), password);
        QVERIFY(dialog.chkRemember->isChecked());
    }

    void wrongPasswordShowsTheMessageAndKeepsTheTexts()
    {
        rememberDirectly(QStringLiteral("velho@taruvi.com"), QStringLiteral("velha"));
        ModalWatcher watcher;
        QString focusAfterBox;
        QString emailAfter;
        QString senhaAfter;
        bool stillOpen = false;
        showAndDrive([&](TFLogin* dialog) {
            dialog->edEmail->setText(QStringLiteral("ana@taruvi.com"));
            // The trailing space checks that the password is kept exactly as typed, not trimmed.
            dialog->edSenha->setText(QStringLiteral("errada "));
            dialog->edSenha->setFocus();
            dialog->btnLogar->click();
            // Values are captured inside the action because the dialog is gone once Sair ends the
            // showing.
            focusAfterBox = dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString();
            emailAfter = dialog->edEmail->text();
            senhaAfter = dialog->edSenha->text();
            stillOpen = dialog->isVisible() && dialog->result() == 0;
            dialog->btnCancelar->click();
        });

        // Sair leaves a terminate request; it must end before CredentialStore().read() below,
        // which needs an event loop.
        endTerminateRequest();
        QCOMPARE(watcher.boxes().size(), 1);
        QCOMPARE(watcher.boxes().first().text, kBoxText);
        QCOMPARE(watcher.boxes().first().title, applicationTitle());
        QCOMPARE(watcher.boxes().first().icon, QMessageBox::NoIcon);
        QVERIFY(stillOpen);
        // Focus goes back to the e-mail edit after the message, though the password edit had it
        // before the click.
        QCOMPARE(focusAfterBox, QStringLiteral("edEmail"));
        QCOMPARE(emailAfter, QStringLiteral("ana@taruvi.com"));
        QCOMPARE(senhaAfter, QStringLiteral("errada "));
        QVERIFY(DM->FEmailUser.isEmpty());
        QCOMPARE(logRows(), 0);

        // The failed attempt still replaced what was remembered, exactly as typed.
        const CredentialStore::Remembered remembered = CredentialStore().read();
        QCOMPARE(remembered.email, QStringLiteral("ana@taruvi.com"));
        QCOMPARE(remembered.password, QStringLiteral("errada "));
        QVERIFY(m_reports.isEmpty());
    }

    void emptyFieldsAreCheckedAsTheyAre()
    {
        ModalWatcher watcher;
        TFLogin dialog(m_mainWindow.get());
        dialog.show();
        dialog.btnLogar->click();
        QCOMPARE(watcher.texts(), QStringList{kBoxText});
        QCOMPARE(logRows(), 0);
        // The empty texts were remembered as typed; the key now exists.
        QCOMPARE(openUserSettings()->value(QStringLiteral("Email")), QVariant(QString()));
        bool found = false;
        QCOMPARE(storedSecret(&found), QString());
        QVERIFY(found);
    }

    void uncheckedForgetsBothEvenWhenTheAttemptFails()
    {
        rememberDirectly(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1"));
        ModalWatcher watcher;
        {
            // The dialog's scope ends before the settings are read, so nothing of it is still
            // alive when the file is checked.
            TFLogin dialog(m_mainWindow.get());
            dialog.show();
            QCOMPARE(dialog.edEmail->text(), QStringLiteral("ana@taruvi.com"));
            QCOMPARE(dialog.edSenha->text(), QStringLiteral("Segredo1"));
            dialog.chkRemember->setChecked(false);
            dialog.edSenha->setText(QStringLiteral("errada"));
            dialog.btnLogar->click();
            QCOMPARE(watcher.texts(), QStringList{kBoxText});
        }
        QVERIFY(QFile::exists(settingsFile()));
        QSettings settings(settingsFile(), QSettings::NativeFormat);
        // Unchecking empties the keys but leaves the file; the secret is gone as well, even though
        // the sign-in failed.
        QVERIFY(settings.childKeys().isEmpty());
        bool found = true;
        storedSecret(&found);
        QVERIFY(!found);

        TFLogin next(m_mainWindow.get());
        QVERIFY(next.edEmail->text().isEmpty());
        QVERIFY(next.edSenha->text().isEmpty());
        QVERIFY(next.chkRemember->isChecked());
    }

    // The keyring is locked when the box is unchecked: the password cannot be deleted then, and no
    // window may ask for the keyring's password. The next person sees nothing, now and after the
    // keyring is unlocked again, when the delete is done.
    void uncheckedWhileTheKeyringIsLockedForgetsForGood()
    {
        rememberDirectly(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1"));
        keyring::PrompterStandIn prompter;
        QVERIFY(prompter.registered());
        const QString login = keyring::defaultCollection();
        QVERIFY(keyring::setLocked(login, true));
        ModalWatcher watcher;
        {
            TFLogin dialog(m_mainWindow.get());
            dialog.show();
            QCOMPARE(dialog.edEmail->text(), QStringLiteral("ana@taruvi.com"));
            QVERIFY2(dialog.edSenha->text().isEmpty(), "a locked keyring is not read");
            dialog.chkRemember->setChecked(false);
            dialog.edSenha->setText(QStringLiteral("Segredo1"));
            dialog.btnLogar->click();
            // The sign-in itself succeeds with the typed password even though the remembered one
            // could not be read.
            QCOMPARE(DM->FEmailUser, QStringLiteral("ana@taruvi.com"));
        }
        {
            TFLogin next(m_mainWindow.get());
            QVERIFY(next.edEmail->text().isEmpty());
            QVERIFY(next.edSenha->text().isEmpty());
        }
        // Once unlocked, the next dialog's construction is where the postponed delete runs,
        // checked by the missing secret below.
        QVERIFY(keyring::setLocked(login, false));
        {
            TFLogin next(m_mainWindow.get());
            QVERIFY(next.edEmail->text().isEmpty());
            QVERIFY(next.edSenha->text().isEmpty());
        }
        bool found = true;
        storedSecret(&found);
        QVERIFY2(!found, "the password is still stored");
        QCOMPARE(prompter.windows(), 0);
        QVERIFY(watcher.boxes().isEmpty());
        QVERIFY(m_reports.isEmpty());
    }

    void rightPasswordSignsInAndCloses()
    {
        ModalWatcher watcher;
        showAndDrive([](TFLogin* dialog) {
            // The capitals in the typed e-mail differ from DM's lowercase e-mail after sign-in,
            // while the remembered e-mail keeps the typed case.
            dialog->edEmail->setText(QStringLiteral("ANA@taruvi.com"));
            dialog->edSenha->setText(QStringLiteral("Segredo1"));
            dialog->btnLogar->click();
        });
        QVERIFY(!FLogin);
        QVERIFY(!terminateRequested());
        QVERIFY(watcher.boxes().isEmpty());
        // No TFLogin child remains under the main window, so the dialog was deleted and not just
        // hidden.
        const auto dialogs = m_mainWindow->findChildren<TFLogin*>();
        QVERIFY2(dialogs.isEmpty(), "a closed dialog is not kept");
        QCOMPARE(DM->FNomeUser, QStringLiteral("Ana Souza"));
        QCOMPARE(DM->FEmailUser, QStringLiteral("ana@taruvi.com"));
        QCOMPARE(DM->FIDUser, QString::number(m_data->ana));
        QCOMPARE(DM->FTipoUser, QStringLiteral("A"));
        QCOMPARE(DM->FStatusUser, QStringLiteral("ON"));
        // STATUS is compared after TRIM, so trailing blanks in the column do not affect the check.
        const auto rows = m_data->db.rows(QStringLiteral("SELECT IDATENDENTE, TRIM(STATUS) FROM WHATS_LOG"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().at(0).toLongLong(), m_data->ana);
        QCOMPARE(rows.first().at(1).toString(), QStringLiteral("ON"));

        const CredentialStore::Remembered remembered = CredentialStore().read();
        QCOMPARE(remembered.email, QStringLiteral("ANA@taruvi.com"));
        QCOMPARE(remembered.password, QStringLiteral("Segredo1"));
    }

    void databaseErrorIsReportedAndTheDialogStays()
    {
        // Dropping the table makes the sign-in query fail: one report, one Critical box and not
        // the authentication message.
        m_data->db.exec(QStringLiteral("DROP TABLE WHATS_ATENDENTES"));
        ModalWatcher watcher;
        TFLogin dialog(m_mainWindow.get());
        dialog.show();
        dialog.edEmail->setText(QStringLiteral("ana@taruvi.com"));
        dialog.edSenha->setText(QStringLiteral("Segredo1"));
        dialog.btnLogar->click();

        QCOMPARE(m_reports.size(), 1);
        QCOMPARE(watcher.boxes().size(), 1);
        QCOMPARE(watcher.boxes().first().icon, QMessageBox::Critical);
        QVERIFY(!watcher.texts().contains(kBoxText));
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), 0);
        // Remembered before the check failed.
        QCOMPARE(CredentialStore().read().email, QStringLiteral("ana@taruvi.com"));
    }

    void sairEndsTheProgramAndWritesNothing_data()
    {
        QTest::addColumn<bool>("afterLogOut");
        // Sair is tried both before any sign-in and after a sign-in followed by a log-out.
        QTest::newRow("first sign-in") << false;
        QTest::newRow("after a log-out") << true;
    }

    void sairEndsTheProgramAndWritesNothing()
    {
        QFETCH(bool, afterLogOut);
        if (afterLogOut) {
            // Signs in with the box unchecked, then sets status OFF and calls GravarLog, to bring
            // the data module to its state after a log-out.
            showAndDrive([](TFLogin* dialog) {
                dialog->edEmail->setText(QStringLiteral("ana@taruvi.com"));
                dialog->edSenha->setText(QStringLiteral("Segredo1"));
                dialog->chkRemember->setChecked(false);
                dialog->btnLogar->click();
            });
            DM->FStatusUser = QStringLiteral("OFF");
            DM->GravarLog(QString(), QString());
        }
        // Written after the optional sign-in so Sair must leave exactly this pair untouched.
        rememberDirectly(QStringLiteral("velho@taruvi.com"), QStringLiteral("velha"));
        // Snapshots of the settings bytes, log count and attendant statuses, compared after Sair
        // to show nothing was written.
        const QByteArray settingsBefore = fileBytes(settingsFile());
        const int rowsBefore = logRows();
        const auto statusBefore = m_data->db.rows(QStringLiteral("SELECT id, STATUS FROM WHATS_ATENDENTES"));

        TFLogin* shown = nullptr;
        showAndDrive([&](TFLogin* dialog) {
            shown = dialog;
            dialog->edEmail->setText(QStringLiteral("ana@taruvi.com"));
            dialog->edSenha->setText(QStringLiteral("Segredo1"));
            // The box is flipped from whatever it showed, so a change of the box alone must also
            // not be saved.
            dialog->chkRemember->setChecked(!dialog->chkRemember->isChecked());
            dialog->btnCancelar->click();
        });
        QVERIFY(shown);
        QVERIFY(terminateRequested());
        QVERIFY(!FLogin);
        // The dialog may still exist but none may be visible.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!qobject_cast<TFLogin*>(w) || !w->isVisible(), "the dialog is hidden");
        QCOMPARE(logRows(), rowsBefore);
        QCOMPARE(m_data->db.rows(QStringLiteral("SELECT id, STATUS FROM WHATS_ATENDENTES")), statusBefore);
        QCOMPARE(fileBytes(settingsFile()), settingsBefore);
        QVERIFY(m_reports.isEmpty());

        // The keyring is asked through a local event loop, which runs again only once the
        // terminate request is over.
        endTerminateRequest();
        // The earlier secret survives Sair; it can only be read now that the terminate request is
        // over.
        QCOMPARE(storedSecret(), QStringLiteral("velha"));
    }
};

QUIMBELO_LOGIN_TEST_MAIN(TestLoginDialog)
#include "tst_logindialog.moc"
