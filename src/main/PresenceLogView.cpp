#include "PresenceLogView.h"

#include "widgets/ElidedLabel.h"

#include "app/data/DbTime.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

QString logTimeText(const QVariant& value)
{
    if (value.isNull())
        return QString();
    const QDateTime time = dbDateTime(value);
    return time.isValid() ? time.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : value.toString();
}

QString LogTimeDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    Q_UNUSED(locale);
    return logTimeText(value);
}

QString LogStatusDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    Q_UNUSED(locale);
    QString text = value.toString();
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

namespace {

// The width a cell needs for `text` in the grid's font, with the delegate's margins and the grid line.
int cellWidth(const QTableView* grid, const QString& text)
{
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    return grid->fontMetrics().horizontalAdvance(text) + 2 * margin + 4;
}

// The widest time the column can show: every digit as the font's widest one.
QString widestTimeText(const QFontMetrics& metrics)
{
    QChar widest = u'0';
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest))
            widest = QChar(digit);
    }
    return QStringLiteral("00/00/0000 00:00:00").replace(u'0', widest);
}

} // namespace

void setUpPresenceGrid(QTableView* grid, int timeColumn, int statusColumn)
{
    grid->setItemDelegateForColumn(timeColumn, new LogTimeDelegate(grid));
    grid->setItemDelegateForColumn(statusColumn, new LogStatusDelegate(grid));
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideRight);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The widths follow from what the columns hold by form (a time, a status word), never from
    // measuring the rows read: that would cost more than reading them. The last column, the remark,
    // takes the rest of the width. Set again at every reading, since a reading re-creates the columns.
    QObject::connect(grid->model(), &QAbstractItemModel::modelReset, grid, [grid, timeColumn] {
        QHeaderView* header = grid->horizontalHeader();
        const int last = grid->model()->columnCount() - 1;
        const int timeWidth = cellWidth(grid, widestTimeText(grid->fontMetrics()));
        const int statusWidth = cellWidth(grid, QStringLiteral("OFF"));
        for (int c = 0; c < last; ++c) {
            header->setSectionResizeMode(c, QHeaderView::Interactive);
            grid->setColumnWidth(c,
                                 qMax(header->sectionSizeHint(c), c == timeColumn ? timeWidth : statusWidth));
        }
        if (last >= 0)
            header->setSectionResizeMode(last, QHeaderView::Stretch);
    });
}

OnlineTimePanel::OnlineTimePanel(QWidget* parent)
    : QWidget(parent), m_title(new ElidedLabel(this)), m_figures(new ElidedLabel(this)),
      m_back(new QPushButton(QStringLiteral("Voltar à lista"), this)), m_tick(new QTimer(this)),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("pnTempoOnline"));
    m_title->setObjectName(QStringLiteral("lblHistorico"));
    m_figures->setObjectName(QStringLiteral("lblTempoOnline"));
    m_back->setObjectName(QStringLiteral("btnVoltarLista"));
    const QFont bold(QStringLiteral("Segoe UI"), 10, QFont::Bold);
    m_title->setFont(bold);
    m_figures->setFont(bold);
    m_title->hide();
    m_back->hide();

    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    lines->addStretch(1);
    lines->addWidget(m_title);
    lines->addWidget(m_figures);
    lines->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addLayout(lines, 1);
    layout->addWidget(m_back);

    // Like the clock line: checked every second, the text changes when a minute has gone by.
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &OnlineTimePanel::updateFigures);
    connect(m_back, &QPushButton::clicked, this, &OnlineTimePanel::backToList);
}

void OnlineTimePanel::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

void OnlineTimePanel::clear()
{
    m_tick->stop();
    m_showing = false;
    m_marks.clear();
    m_title->clear();
    m_title->hide();
    m_back->hide();
    m_figures->clear();
}

QString OnlineTimePanel::text() const
{
    return m_figures->text();
}

void OnlineTimePanel::showFor(Connection* connection, const QString& attendantId, const QString& name)
{
    clear();
    bool isId = false;
    attendantId.toInt(&isId);
    if (!isId)
        return; // nobody signed in yet: no figures
    // Read from the start of the seven days that hold today: the figures stay right until midnight
    // and beyond (later windows start later, within what was read).
    m_marks = readRecentPresence(connection, attendantId, onlineWindowStart(m_clock()));
    m_showing = true;
    if (!name.isEmpty()) {
        m_title->setText(QStringLiteral("Histórico de ") + name + QStringLiteral(" (somente leitura)"));
        m_title->show();
        m_back->show();
    }
    updateFigures();
    if (isVisible())
        m_tick->start();
}

void OnlineTimePanel::updateFigures()
{
    if (!m_showing)
        return;
    const QDateTime now = m_clock();
    const OnlineTotals totals = onlineTime(m_marks, now);
    QString line = QStringLiteral("Tempo online hoje: ") + onlineDurationText(totals.todayMs()) +
                   QStringLiteral("     Últimos 7 dias: ") + onlineDurationText(totals.totalMs());
    const qint64 open = openOnSince(m_marks);
    if (open >= 0)
        line += QStringLiteral("     em aberto desde ") +
                wallClockTime(open).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    m_figures->setText(line);
}

void OnlineTimePanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_showing) {
        updateFigures();
        m_tick->start();
    }
}

void OnlineTimePanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_tick->stop();
}
