/*
 * Provides the frame shared by the attendant dialogs and the checks around the data module's
 * `User` buffer. The constructor stacks a header panel, the field panel and the button panel, and
 * binds DsUsers to DM->User when a data module exists. confirm wraps a dialog's work so that
 * AccessDenied cancels and closes `User` and rejects the dialog before guarded reports it. Cancel,
 * Escape and the window close all end either in Button2Click or in nothing.
 */
#include "UserRecordDialog.h"

#include "widgets/LabeledDBCtrls.h"

#include "app/common/ErrorReport.h"
#include "app/session/Rights.h"
#include "app/uDM.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

void requireUserRow()
{
    // Only an empty buffer counts as a missing attendant.
    if (!DM->User->IsEmpty())
        return;
    // `User` is closed before throwing, so no empty open buffer stays behind the dialog.
    DM->User->Close();
    throw AppError(
        QStringLiteral("Atendente não encontrado no banco de dados: pode ter sido excluído em outro "
                       "console"));
}

void requireUserRowWritable(const QStringList& fields)
{
    const Query* user = DM->User;
    // The key is the id as read (OldValue), not an edited one. An empty QVariant is passed when
    // `User` is closed or empty.
    const QVariant key = user->Active() && !user->IsEmpty() ? DM->Userid->OldValue() : QVariant();
    if (!mayWriteAttendant(DM->FTipoUser, DM->FIDUser, key, false, fields))
        throw AccessDenied(ownPasswordOnlyText());
}

void applyUserChange()
{
    Query* user = DM->User;
    // Posting ends the edit, so Value holds the edited values while OldValue still holds the row
    // as read; the comparison below needs both.
    user->Post();
    // What the buffer would write: every field whose posted value differs from the row as read,
    // keyed by the id as read.
    QStringList changed;
    for (const auto& field : user->Fields()) {
        if (!sameStoredValue(field->Value(), field->OldValue()))
            changed << field->FieldName();
    }
    // An unchanged row skips the rights check and goes straight to ApplyUpdates.
    if (!changed.isEmpty() &&
        !mayWriteAttendant(DM->FTipoUser, DM->FIDUser, DM->Userid->OldValue(), false, changed)) {
        // Closing `User` drops the posted change, so a refused change cannot be applied by a later
        // press.
        user->Close();
        throw AccessDenied(ownPasswordOnlyText());
    }
    try {
        user->ApplyUpdates(-1);
    } catch (const DbError&) {
        // Re-entering edit state keeps the fields editable, so the next Confirmar posts and
        // applies again.
        user->Edit();
        throw;
    }
    // Reached only when ApplyUpdates returned without throwing.
    user->CommitUpdates();
    user->Close();
}

namespace {

QFrame* panel(QWidget* parent, const QString& name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    return frame;
}

QPushButton* panelButton(QWidget* parent, const QString& name, const QString& caption, int left)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(left, 6, 75, 25);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

UserRecordDialog::UserRecordDialog(const QString& name, const QString& caption, QSize clientSize,
                                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      DsUsers(new DataSource(this))
{
    setObjectName(name);
    setWindowTitle(caption);
    setFixedSize(clientSize);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    DsUsers->setObjectName(QStringLiteral("DsUsers"));
    // The binding stays null without a data module, so the dialog can still be built.
    DsUsers->SetDataSet(DM ? DM->User : nullptr);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Created in tab order: header, buttons, fields.
    Panel1 = panel(this, QStringLiteral("Panel1"));
    Panel1->setFixedHeight(33);
    Panel2 = panel(this, QStringLiteral("Panel2"));
    Panel2->setFixedHeight(41);
    Panel3 = panel(this, QStringLiteral("Panel3"));
    layout->addWidget(Panel1);
    // Panel3 goes between the fixed-height header (33) and the button panel (41) with stretch 1,
    // so it takes the rest of the fixed client height.
    layout->addWidget(Panel3, 1);
    layout->addWidget(Panel2);

    Button1 = panelButton(Panel2, QStringLiteral("Button1"), QStringLiteral("Confirmar"), 96);
    Button2 = panelButton(Panel2, QStringLiteral("Button2"), QStringLiteral("Cancelar"), 353);
    setTabOrder(Button1, Button2);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void UserRecordDialog::confirm(const std::function<void()>& work)
{
    guarded([&] {
        try {
            work();
        } catch (const AccessDenied&) {
            // DM may be null; reject and the rethrow happen in either case.
            if (DM) {
                DM->User->Cancel();
                DM->User->Close();
            }
            reject();
            throw;
        }
    });
}

void UserRecordDialog::Button2Click()
{
    guarded([&] {
        DM->User->Cancel();
        DM->User->Close();
        reject();
    });
}

void UserRecordDialog::keyPressEvent(QKeyEvent* event)
{
    // Swallowing Escape keeps QDialog from rejecting the dialog without cancelling `User`.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void UserRecordDialog::closeEvent(QCloseEvent* event)
{
    // Closed by the window system (the platform may force a close button): the same as "Cancelar".
    if (isVisible() && DM && DM->User->Active()) {
        event->ignore();
        Button2Click();
        return;
    }
    QDialog::closeEvent(event);
}
