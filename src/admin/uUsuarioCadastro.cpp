#include "uUsuarioCadastro.h"

#include "LabeledDBCtrls.h"

#include "app/ErrorReport.h"
#include "app/uDM.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

void applyUserChange()
{
    Query* user = DM->User;
    user->Post();
    try {
        user->ApplyUpdates(-1);
    } catch (const DbError&) {
        user->Edit();
        throw;
    }
    user->CommitUpdates();
    user->Close();
}

namespace {

TLabeledDBEdit* labeledEdit(QWidget* parent, DataSource* source, const QString& name, const QString& field,
                            const QString& caption, const QRect& bounds)
{
    auto* edit = new TLabeledDBEdit(parent, name);
    edit->DBEditLabel()->setCaption(caption);
    edit->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    edit->setDataSource(source);
    edit->setDataField(field);
    return edit;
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

TFUsuarioCadastro::TFUsuarioCadastro(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      DsUsers(new DataSource(this))
{
    setObjectName(QStringLiteral("FUsuarioCadastro"));
    setWindowTitle(QStringLiteral("Cadastro de Usuários"));
    setFixedSize(704, 276);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    DsUsers->setObjectName(QStringLiteral("DsUsers"));
    DsUsers->SetDataSet(DM ? DM->User : nullptr);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Created in tab order: header, buttons, fields.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(33);
    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(41);
    Panel3 = new QFrame(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    layout->addWidget(Panel1);
    layout->addWidget(Panel3, 1);
    layout->addWidget(Panel2);

    Button1 = panelButton(Panel2, QStringLiteral("Button1"), QStringLiteral("Confirmar"), 96);
    Button2 = panelButton(Panel2, QStringLiteral("Button2"), QStringLiteral("Cancelar"), 353);

    LabeledDBEdit1 = labeledEdit(Panel3, DsUsers, QStringLiteral("LabeledDBEdit1"), QStringLiteral("NOME"),
                                 QStringLiteral("Nome Usuário :"), {40, 24, 305, 21});
    LabeledDBEdit2 =
        labeledEdit(Panel3, DsUsers, QStringLiteral("LabeledDBEdit2"), QStringLiteral("EMAIL_ATENDENTE"),
                    QStringLiteral("Email Usuário :"), {42, 65, 305, 21});
    LabeledDBEdit3 = labeledEdit(Panel3, DsUsers, QStringLiteral("LabeledDBEdit3"), QStringLiteral("senha"),
                                 QStringLiteral("Senha Usuário"), {353, 65, 176, 21});
    showPasswordAsStars(LabeledDBEdit3);
    LabeledDBEdit4 = labeledEdit(Panel3, DsUsers, QStringLiteral("LabeledDBEdit4"), QStringLiteral("SETOR"),
                                 QStringLiteral("Setor Usuário :"), {42, 107, 305, 21});

    Label1 = new QLabel(QStringLiteral("Status Usuário"), Panel3);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(42, 135);
    Label1->adjustSize();

    DBComboBox1 = new TDBComboBox(Panel3);
    DBComboBox1->setObjectName(QStringLiteral("DBComboBox1"));
    DBComboBox1->addItems({QStringLiteral("ON"), QStringLiteral("OFF")});
    DBComboBox1->setGeometry(42, 150, 70, 21);
    DBComboBox1->setDataSource(DsUsers);
    DBComboBox1->setDataField(QStringLiteral("STATUS"));
    Label1->setBuddy(DBComboBox1);

    setTabOrder(Button1, Button2);
    setTabOrder(Button2, LabeledDBEdit1);
    setTabOrder(LabeledDBEdit1, LabeledDBEdit2);
    setTabOrder(LabeledDBEdit2, LabeledDBEdit3);
    setTabOrder(LabeledDBEdit3, LabeledDBEdit4);
    setTabOrder(LabeledDBEdit4, DBComboBox1);

    connect(Button1, &QPushButton::clicked, this, &TFUsuarioCadastro::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFUsuarioCadastro::Button2Click);
}

void TFUsuarioCadastro::openRecord(int id)
{
    Query* user = DM->User;
    user->Close();
    user->ParamByName(QStringLiteral("ID")).SetAsInteger(id);
    user->Open();
    user->Edit();
}

void TFUsuarioCadastro::Button1Click()
{
    guarded([&] {
        applyUserChange();
        accept();
    });
}

void TFUsuarioCadastro::Button2Click()
{
    guarded([&] {
        DM->User->Cancel();
        DM->User->Close();
        reject();
    });
}

void TFUsuarioCadastro::keyPressEvent(QKeyEvent* event)
{
    // No button is the cancel button: Escape closes nothing.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFUsuarioCadastro::closeEvent(QCloseEvent* event)
{
    // Closed by the window system (the platform may force a close button): the same as "Cancelar".
    if (isVisible() && DM && DM->User->Active()) {
        event->ignore();
        Button2Click();
        return;
    }
    QDialog::closeEvent(event);
}
