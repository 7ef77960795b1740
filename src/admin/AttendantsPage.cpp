#include "AttendantsPage.h"

#include "ListKeys.h"
#include "ListRefresher.h"
#include "login/uUsuarioAlterarSenha.h"
#include "uUsuarioCadastro.h"

#include "app/common/ErrorReport.h"
#include "app/common/MessageBoxes.h"
#include "app/data/GridQuery.h"
#include "app/session/Rights.h"
#include "app/uDM.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QFont pixelFont(const QString& family, int pixels)
{
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

int columnNamed(const QAbstractItemModel* model, const QString& name)
{
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

// Clears the administrator's remark however the log write ends, so that it can never slip into
// a later row written for the administrator's own session.
class RemarkScope
{
public:
    explicit RemarkScope(const QString& remark) { DM->FObsUser = remark; }
    ~RemarkScope() { DM->FObsUser.clear(); }
    RemarkScope(const RemarkScope&) = delete;
    RemarkScope& operator=(const RemarkScope&) = delete;
};

} // namespace

QColor statusTextColor(const QString& status, const QColor& standard)
{
    return status == QLatin1String("OFF") ? QColor(255, 0, 0) : standard;
}

QString trocarStatusQuestion(const QString& name, const QString& current, const QString& proposed)
{
    return QStringLiteral("Deseja realmente Mudar o Status Atual do Atendente \r") + name +
           QStringLiteral("\r") + QStringLiteral(" de : ") + current + QStringLiteral(" Para : ") + proposed;
}

void StatusRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const int statusColumn = columnNamed(index.model(), QStringLiteral("STATUS"));
    if (statusColumn < 0)
        return;
    const QVariant status = index.sibling(index.row(), statusColumn).data(Qt::DisplayRole);
    const QString text = status.isNull() ? QString() : status.toString();
    bool offline = false;
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::HighlightedText}) {
        const QColor standard = option->palette.color(role);
        const QColor color = statusTextColor(text, standard);
        if (color != standard) {
            option->palette.setColor(role, color); // every colour group: selected or not, focused or not
            offline = true;
        }
    }
    // Red on the usual selection colour can hardly be read. A selected offline row keeps its red
    // letters on a background of its own, dark enough for them, whatever the style draws a
    // selection with.
    if (offline && (option->state & QStyle::State_Selected)) {
        option->state &= ~QStyle::State_Selected;
        option->backgroundBrush = SelectedOfflineBackground;
    }
}

AttendantsPage::AttendantsPage(QWidget* parent)
    : QWidget(parent), m_sqlUsers(new GridQuery(nullptr, QStringLiteral("SqlUsers"), this))
{
    // Attendants of the same status come in key order: the list is read a window at a time, and ties
    // in another order per window would show some attendants twice and leave others out.
    m_sqlUsers->SQL() << QStringLiteral("Select ") << QStringLiteral("ID,") << QStringLiteral("STATUS,")
                      << QStringLiteral("nome NOME,") << QStringLiteral("EMAIL_ATENDENTE EMAIL,")
                      << QStringLiteral("SETOR") << QStringLiteral("from WHATS_ATENDENTES")
                      << QStringLiteral("order by status, ID");
    m_sqlUsers->model()->setObjectName(QStringLiteral("DsUsers"));
    connect(m_sqlUsers, &GridQuery::readFailed, this, &showErrorReport);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_panel3 = new QFrame(this);
    m_panel3->setObjectName(QStringLiteral("Panel3"));
    layout->addWidget(m_panel3);
    auto* panelLayout = new QVBoxLayout(m_panel3);
    panelLayout->setContentsMargins(0, 0, 0, 0);

    m_grid = new QTableView(m_panel3);
    m_grid->setObjectName(QStringLiteral("gridUsers"));
    panelLayout->addWidget(m_grid);
    m_grid->setModel(m_sqlUsers->model());
    m_sqlUsers->attachView(m_grid);
    m_grid->setItemDelegate(new StatusRowDelegate(m_grid));
    // The list is changed only through its two menu entries.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->setFont(pixelFont(QStringLiteral("Segoe UI"), 11));
    m_grid->horizontalHeader()->setFont(pixelFont(QStringLiteral("Tahoma"), 11));
    QPalette gridPalette = m_grid->palette();
    gridPalette.setColor(QPalette::Text, gridPalette.color(QPalette::WindowText));
    m_grid->setPalette(gridPalette);
    connect(m_sqlUsers->model(), &QAbstractItemModel::modelReset, this, &AttendantsPage::setupColumns);

    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupMenu1"));
    m_ppTrocarStatus = m_popup->addAction(QStringLiteral("Trocar Status"));
    m_ppTrocarStatus->setObjectName(QStringLiteral("ppTrocarStatus"));
    m_alterarUsurio1 = m_popup->addAction(QStringLiteral("Alterar Usuário"));
    m_alterarUsurio1->setObjectName(QStringLiteral("AlterarUsurio1"));
    connect(m_ppTrocarStatus, &QAction::triggered, this, &AttendantsPage::ppTrocarStatusClick);
    connect(m_alterarUsurio1, &QAction::triggered, this, &AttendantsPage::AlterarUsurio1Click);
    m_ppHistorico = m_popup->addAction(QStringLiteral("Histórico"));
    m_ppHistorico->setObjectName(QStringLiteral("ppHistorico"));
    connect(m_ppHistorico, &QAction::triggered, this, &AttendantsPage::ppHistoricoClick);
    m_refresher = new ListRefresher(m_sqlUsers, m_grid, m_popup, QStringLiteral("ID"), this);
    m_refresher->setReadAllowed(&sessionIsAdministrator);
    new ListKeys(m_grid, [this](const QPoint& globalPos) { popupAt(globalPos); });

    // The menu opens on a right-click anywhere over the list: the grid and its header leave the
    // request to the panel beneath them.
    m_panel3->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_panel3, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popupAt(m_panel3->mapToGlobal(pos)); });
}

AttendantsPage::~AttendantsPage() = default;

QAbstractItemModel* AttendantsPage::DsUsers() const
{
    return m_sqlUsers->model();
}

void AttendantsPage::bindConnection(Connection* connection)
{
    m_sqlUsers->setConnection(connection);
}

void AttendantsPage::popupAt(const QPoint& globalPos)
{
    m_popup->popup(globalPos);
}

void AttendantsPage::setupColumns()
{
    const QAbstractItemModel* model = m_sqlUsers->model();
    const struct
    {
        const char16_t* name;
        int width;
    } widths[] = {{u"STATUS", 44}, {u"NOME", 150}, {u"EMAIL", 250}, {u"SETOR", 200}};
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString name = model->headerData(c, Qt::Horizontal).toString();
        m_grid->setColumnHidden(c, name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0);
        for (const auto& w : widths) {
            if (name.compare(QString::fromUtf16(w.name), Qt::CaseInsensitive) == 0)
                m_grid->setColumnWidth(c, w.width);
        }
    }
}

void AttendantsPage::reopenList()
{
    m_sqlUsers->Close();
    // After a dialog or a question the one signed in may be someone else: the list is read again
    // for an administrator only.
    if (!sessionIsAdministrator()) {
        forget();
        return;
    }
    m_sqlUsers->Open();
}

void AttendantsPage::refresh()
{
    if (guarded([&] {
            requireAdministrator(QStringLiteral("Usuários"));
            reopenList();
        }))
        m_refresher->resume();
}

void AttendantsPage::forget()
{
    m_refresher->stop();
    m_popup->hide();
    m_sqlUsers->Close();
}

void AttendantsPage::setRefreshSeconds(int seconds)
{
    m_refresher->setIntervalSeconds(seconds);
}

void AttendantsPage::ppTrocarStatusClick()
{
    guarded([&] {
        requireAdministrator(QStringLiteral("Trocar Status"));
        // With no row there is no attendant to switch (an empty id would mean the session's own).
        if (m_sqlUsers->IsEmpty())
            return;
        const QString name = m_sqlUsers->FieldAsString(QStringLiteral("Nome"));
        const QString current = m_sqlUsers->FieldAsString(QStringLiteral("Status"));
        if (!askConfirmation(trocarStatusQuestion(name, current, DM->TrocarStatus(current))))
            return;
        // The answer may come after someone else signed in on this console: the write is theirs.
        requireAdministrator(QStringLiteral("Trocar Status"));
        if (m_sqlUsers->IsEmpty())
            return;

        {
            RemarkScope remark(QStringLiteral(" Alterado por ") + DM->FEmailUser);
            const QString proposed = DM->TrocarStatus(m_sqlUsers->FieldAsString(QStringLiteral("Status")));
            const QString id = m_sqlUsers->FieldAsString(QStringLiteral("ID"));
            DM->GravarLog(id, proposed);
        }
        reopenList();
    });
}

void AttendantsPage::AlterarUsurio1Click()
{
    guarded([&] {
        requireAdministrator(QStringLiteral("Alterar Usuário"));
        if (m_sqlUsers->IsEmpty())
            return;
        TFUsuarioCadastro dialog(window());
        dialog.openRecord(m_sqlUsers->FieldAsInteger(QStringLiteral("ID")));
        dialog.exec();
        reopenList();
    });
}

void AttendantsPage::ppHistoricoClick()
{
    guarded([&] {
        requireAdministrator(QStringLiteral("Histórico"));
        if (m_sqlUsers->IsEmpty())
            return;
        emit historyRequested(m_sqlUsers->FieldAsString(QStringLiteral("ID")),
                              m_sqlUsers->FieldAsString(QStringLiteral("Nome")));
    });
}

void openPasswordDialog(QWidget* parent)
{
    guarded([&] {
        TFUsuarioAlterarSenha dialog(parent);
        dialog.openRecord(DM->FIDUser);
        dialog.exec();
    });
}
