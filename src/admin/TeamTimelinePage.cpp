/*
 * The administrator's page for one day of team presence: a bar with day navigation, a sector
 * filter, a status label and an export button above a TeamTimelineChart. load checks administrator
 * rights and reads the day into m_team. It then sets the date edit and the sector box with
 * m_loading raised, so their change signals start no second load. Finally showRows filters m_team
 * by sector and hands the rows to the chart. A QTimer calls tick, which rereads the shown day only
 * when mayRefreshNow allows and stops after a failed reading; showDay starts it again. Exporting
 * asks for a range in a dialog and a path in a file dialog, then exportTo runs exportTeamCsv under
 * a progress dialog that can cancel.
 */
#include "TeamTimelinePage.h"

#include "TeamCsv.h"

#include "app/common/AppInfo.h"
#include "app/common/ErrorReport.h"
#include "app/session/Rights.h"
#include "widgets/ElidedLabel.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The longest export the view offers: a year of days.
constexpr int MaxExportDays = 366;

} // namespace

TeamTimelinePage::TeamTimelinePage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pageEquipe"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* bar = new QHBoxLayout;
    m_previous = new QToolButton(this);
    m_previous->setObjectName(QStringLiteral("btnDiaAnterior"));
    m_previous->setArrowType(Qt::LeftArrow);
    m_previous->setToolTip(QStringLiteral("Dia anterior"));
    m_date = new QDateEdit(this);
    m_date->setObjectName(QStringLiteral("edData"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    m_next = new QToolButton(this);
    m_next->setObjectName(QStringLiteral("btnProximoDia"));
    m_next->setArrowType(Qt::RightArrow);
    m_next->setToolTip(QStringLiteral("Próximo dia"));
    m_today = new QPushButton(QStringLiteral("Hoje"), this);
    m_today->setObjectName(QStringLiteral("btnHoje"));
    auto* sectorLabel = new QLabel(QStringLiteral("Setor:"), this);
    m_sector = new QComboBox(this);
    m_sector->setObjectName(QStringLiteral("cbSetor"));
    m_sector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Sectors are typed by administrators: a long one is cut short in the box (whole in its tooltip
    // and in the list) instead of widening the window.
    m_sector->setMaximumWidth(m_sector->fontMetrics().averageCharWidth() * 32);
    // Paths and error details: cut short with "…", the whole text in the tooltip.
    m_status = new ElidedLabel(this);
    m_status->setObjectName(QStringLiteral("lblExportacao"));
    m_export = new QPushButton(QStringLiteral("Exportar CSV…"), this);
    m_export->setObjectName(QStringLiteral("btnExportar"));
    bar->addWidget(m_previous);
    bar->addWidget(m_date);
    bar->addWidget(m_next);
    bar->addWidget(m_today);
    bar->addSpacing(12);
    bar->addWidget(sectorLabel);
    bar->addWidget(m_sector);
    bar->addStretch(1);
    bar->addWidget(m_status);
    bar->addWidget(m_export);
    layout->addLayout(bar);

    m_chart = new TeamTimelineChart(this);
    layout->addWidget(m_chart, 1);

    // Previous and next move one day from the date shown; next is disabled on today (see load),
    // and load also clamps any future day.
    connect(m_previous, &QToolButton::clicked, this, [this] { showDay(m_date->date().addDays(-1)); });
    connect(m_next, &QToolButton::clicked, this, [this] { showDay(m_date->date().addDays(1)); });
    connect(m_today, &QPushButton::clicked, this, &TeamTimelinePage::showToday);
    // load itself sets the date; with m_loading raised that change is ignored instead of loading
    // again.
    connect(m_date, &QDateEdit::dateChanged, this, [this](QDate day) {
        if (!m_loading)
            showDay(day);
    });
    // The tooltip shows the whole sector name, which the box may cut short. A sector change only
    // refilters the day already read; nothing is read again.
    connect(m_sector, &QComboBox::currentIndexChanged, this, [this] {
        m_sector->setToolTip(m_sector->currentText());
        if (!m_loading)
            showRows();
    });
    connect(m_export, &QPushButton::clicked, this, &TeamTimelinePage::exportClicked);
    connect(&m_timer, &QTimer::timeout, this, &TeamTimelinePage::tick);
}

QDateTime TeamTimelinePage::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void TeamTimelinePage::setRefreshSeconds(int seconds)
{
    // Stopping first lets a new interval take effect; a value of 0 or less leaves the timer
    // stopped.
    m_timer.stop();
    if (seconds > 0) {
        m_timer.setInterval(seconds * 1000);
        m_timer.start();
    }
}

void TeamTimelinePage::showToday()
{
    showDay(now().date());
}

void TeamTimelinePage::showDay(QDate day)
{
    // The timer is restarted only after a successful load, while it is stopped and its interval is
    // above zero.
    if (guarded([&] { load(day); }) && !m_timer.isActive() && m_timer.interval() > 0)
        m_timer.start(); // a failed refresh stopped it
}

void TeamTimelinePage::reread()
{
    // An invalid first date means nothing was read or it was cleared, so there is nothing to read
    // again.
    if (m_team.first.isValid())
        load(m_team.first);
}

void TeamTimelinePage::clear()
{
    // The chart gets an invalid day, no rows and no current-time line.
    m_team = TeamPresence{};
    m_chart->setRows(QDate(), {}, -1);
    m_status->clear();
}

void TeamTimelinePage::forget()
{
    // The timer is stopped first so no tick rereads for the next attendant.
    m_timer.stop();
    clear();
}

void TeamTimelinePage::load(QDate day)
{
    const QDateTime moment = now();
    const QDate today = moment.date();
    // An invalid day or one after today is replaced by today.
    if (!day.isValid() || day > today)
        day = today; // the future holds nothing to show
    try {
        // Rights are checked on every read, so a refresh after another sign-in is checked against
        // that attendant.
        requireAdministrator(QStringLiteral("Equipe"));
        m_team = readTeamPresence(m_connection, day, day, moment);
    } catch (...) {
        // clear() runs before the rethrow, so the error still reaches the caller's guard.
        clear(); // nothing stale stays on screen
        throw;
    }
    // setMaximumDate, setDate and fillSectors may emit change signals; m_loading makes their
    // handlers skip.
    m_loading = true;
    if (m_date->maximumDate() != today)
        m_date->setMaximumDate(today);
    if (m_date->date() != day)
        m_date->setDate(day);
    fillSectors();
    m_loading = false;
    m_next->setEnabled(day < today);
    showRows();
}

void TeamTimelinePage::fillSectors()
{
    // When the sector list is unchanged and the box is filled, the box is left alone so its
    // selection stays.
    const QStringList sectors = teamSectors(m_team.members);
    if (sectors == m_sectors && m_sector->count() > 0)
        return; // the same choices: the box stays as it is
    m_sectors = sectors;
    // The choice is kept by its data, not its index. If that sector no longer exists, findData
    // gives -1 and qMax turns it into 0, "all sectors".
    const QString chosen = m_sector->currentData().toString();
    m_sector->clear();
    m_sector->addItem(QStringLiteral("Todos os setores"), QString());
    for (const QString& sector : sectors)
        m_sector->addItem(sector, sector);
    const int index = chosen.isEmpty() ? 0 : m_sector->findData(chosen);
    m_sector->setCurrentIndex(qMax(index, 0));
}

void TeamTimelinePage::showRows()
{
    // Empty data is the "all sectors" entry. memberDays over day..day yields the single day, which
    // constFirst takes.
    const QString sector = m_sector->currentData().toString();
    const QDate day = m_team.first;
    QList<TimelineRow> rows;
    rows.reserve(m_team.members.size());
    for (const MemberHistory& history : std::as_const(m_team.members)) {
        if (!sector.isEmpty() && history.member.sector != sector)
            continue;
        rows.append(
            TimelineRow{history.member.name, memberDays(history, day, day, m_team.nowMs).constFirst()});
    }
    // The current time's Julian day is compared with the shown day; only today's view gets the
    // current-time line.
    const bool today = day == QDate::fromJulianDay(m_team.nowMs / MsPerDay);
    m_chart->setRows(day, rows, today ? m_team.nowMs : -1);
}

bool TeamTimelinePage::mayRefreshNow() const
{
    // A refresh waits while the page is hidden or minimised, while a modal dialog or popup is
    // active, while a mouse button is held or while the scroll bar is dragged. This way the rows
    // are never replaced while the user is working with them.
    return m_connection && m_team.first.isValid() && isVisible() && !window()->isMinimized() &&
           !QApplication::activeModalWidget() && !QApplication::activePopupWidget() &&
           QApplication::mouseButtons() == Qt::NoButton && !m_chart->verticalScrollBar()->isSliderDown();
}

void TeamTimelinePage::tick()
{
    if (!mayRefreshNow())
        return;
    // One report for a lost connection, not one every few seconds.
    if (!guarded([this] { reread(); }))
        m_timer.stop();
}

void TeamTimelinePage::exportClicked()
{
    // Rights are checked before the dialog opens; exportTo checks again before writing.
    if (!guarded([] { requireAdministrator(QStringLiteral("Exportar CSV")); }))
        return;
    const QDate shown = m_team.first.isValid() ? m_team.first : now().date();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("FExportarEquipe"));
    dialog.setWindowTitle(QStringLiteral("Exportar presença da equipe"));
    auto* form = new QFormLayout(&dialog);
    // The range defaults to the first of the shown day's month through the shown day. For example
    // 17/03 gives 01/03..17/03.
    auto* from = new QDateEdit(QDate(shown.year(), shown.month(), 1), &dialog);
    from->setObjectName(QStringLiteral("edDe"));
    auto* to = new QDateEdit(shown, &dialog);
    to->setObjectName(QStringLiteral("edAte"));
    for (QDateEdit* edit : {from, to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    auto* sector = new ElidedLabel(&dialog);
    sector->setText(m_sector->currentText());
    auto* note =
        new QLabel(QStringLiteral("Uma linha por atendente e por dia, separada por ponto e vírgula.\n"
                                  "Textos que começam com = + - @ recebem um apóstrofo à frente,\n"
                                  "para a planilha não os tomar por fórmulas."),
                   &dialog);
    note->setTextFormat(Qt::PlainText);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(QStringLiteral("De:"), from);
    form->addRow(QStringLiteral("Até:"), to);
    form->addRow(QStringLiteral("Setor:"), sector);
    form->addRow(note);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        // The day count includes both ends: equal dates give 1, an end before the start gives 0 or
        // less, more than 366 is refused. On a problem a warning is shown and the dialog stays
        // open.
        const qint64 days = from->date().daysTo(to->date()) + 1;
        QString problem;
        if (days < 1)
            problem = QStringLiteral("A data final vem antes da inicial.");
        else if (days > MaxExportDays)
            problem = QStringLiteral("Escolha no máximo %1 dias.").arg(MaxExportDays);
        if (problem.isEmpty()) {
            dialog.accept();
            return;
        }
        QMessageBox box(QMessageBox::Warning, applicationTitle(), problem, QMessageBox::Ok, &dialog);
        box.exec();
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return;

    // The suggested name carries both dates as yyyy-MM-dd and is placed in the documents folder.
    const QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(QStringLiteral("presenca-equipe-%1-a-%2.csv")
                                                .arg(from->date().toString(QStringLiteral("yyyy-MM-dd")),
                                                     to->date().toString(QStringLiteral("yyyy-MM-dd"))));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Salvar a presença da equipe"),
                                                      suggested, QStringLiteral("Planilha CSV (*.csv)"));
    // An empty path means the save dialog was cancelled.
    if (path.isEmpty())
        return;
    exportTo(from->date(), to->date(), path);
}

bool TeamTimelinePage::exportTo(QDate first, QDate last, const QString& path)
{
    m_status->clear();
    // Also when the export's questions were answered by someone who signed in since.
    if (!guarded([] { requireAdministrator(QStringLiteral("Exportar CSV")); }))
        return false;
    // The range 0..0 shows a busy indicator until step learns the total.
    QProgressDialog progress(QStringLiteral("Exportando a presença da equipe…"), QStringLiteral("Cancelar"),
                             0, 0, this);
    progress.setObjectName(QStringLiteral("progressoExportacao"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // With no automatic reset or close, reaching the maximum neither hides the dialog nor clears
    // wasCanceled.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setValue(0);

    TeamExportResult result;
    const QString sector = m_sector->currentData().toString();
    QElapsedTimer clock;
    clock.start();
    // A positive total means lines are being counted, so the value is set. Before that, during the
    // reading, the dialog is shown by hand after its minimum duration, and events are processed so
    // a click on Cancel gets through. Returning false asks exportTeamCsv to stop.
    const auto step = [&](int done, int total) {
        if (total > 0) {
            if (progress.maximum() != total)
                progress.setRange(0, total);
            progress.setValue(done); // shows the dialog once the work has taken a moment
        } else if (clock.elapsed() >= progress.minimumDuration()) {
            // Still reading: the dialog's own timer cannot run meanwhile, so show it from here.
            if (!progress.isVisible())
                progress.show();
            QApplication::processEvents();
        }
        return !progress.wasCanceled();
    };
    const bool read =
        guarded([&] { result = exportTeamCsv(m_connection, first, last, sector, path, now(), step); });
    // The progress dialog closes before any message box appears.
    progress.close();
    if (!read)
        return false;
    if (result.cancelled) {
        m_status->setText(QStringLiteral("Exportação cancelada; nenhum arquivo foi gravado."));
        return false;
    }
    if (!result.error.isEmpty()) {
        QMessageBox box(QMessageBox::Critical, applicationTitle(), result.error, QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("messageBox"));
        // Plain text keeps a path or error detail from being read as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return false;
    }
    m_status->setText(
        QStringLiteral("%1 linhas gravadas em %2").arg(result.lines).arg(QDir::toNativeSeparators(path)));
    return true;
}
