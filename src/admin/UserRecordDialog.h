#pragma once

#include <QDialog>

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
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// After `User` was opened for an attendant: an id without a row (the attendant was deleted by
// another console) is reported in words the administrator understands; `User` is closed again.
void requireUserRow();

// Posts `User` and writes its change. A change the database refuses stays in the change log with
// `User` back in edit state, so that the next press tries it again; the error runs out to the
// caller's guard.
void applyUserChange();
