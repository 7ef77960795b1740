#pragma once

#include <QDialog>

#include <functional>

class DataSource;
class QFrame;
class QPushButton;

// The frame both attendant dialogs share: a header panel, the field panel and a button panel with
// "Confirmar" and "Cancelar", bound to the data module's one-row buffer `User`. No button is the
// default or the cancel button, so Enter and Escape close nothing; closing the window cancels.
class UserRecordDialog : public QDialog
{
    Q_OBJECT
public:
    UserRecordDialog(const QString& name, const QString& caption, QSize clientSize, QWidget* parent);

    // "Confirmar". Each dialog checks the signed-in attendant's rights when it is pressed.
    virtual void Button1Click() = 0;
    // "Cancelar": drops the pending edit of `User` and closes the dialog; nothing is written.
    virtual void Button2Click();

    DataSource* DsUsers;
    QFrame* Panel1;
    QFrame* Panel2;
    QFrame* Panel3;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    // Runs "Confirmar"'s work as a handler. A refusal of the session's rights drops the pending edit
    // of `User` and closes the dialog, nothing written, before the refusal is reported; any other
    // error leaves the dialog open as the failing step left it.
    void confirm(const std::function<void()>& work);

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// After `User` was opened for an attendant: an id without a row (the attendant was deleted by
// another console) is reported in words the administrator understands; `User` is closed again.
void requireUserRow();

// Throws AccessDenied unless the attendant signed in now may write `fields` of the row `User` holds
// (an administrator: any row; anyone else: their own password). Checked against the session, never
// against the row a dialog was opened on.
void requireUserRowWritable(const QStringList& fields);

// Posts `User` and writes its change. The fields whose posted values differ from the row as read are
// first checked against the signed-in attendant's rights: a change they may not write closes `User`,
// dropping it, and AccessDenied runs out. A change the database refuses stays in the change log with `User`
// back in edit state, so that the next press tries it again; the error runs out to the caller's guard.
void applyUserChange();
