#include "PresenceLogView.h"

#include "OnlineTime.h"

#include "app/DbTime.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableView>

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

void setUpPresenceGrid(QTableView* grid, int timeColumn)
{
    grid->setItemDelegateForColumn(timeColumn, new LogTimeDelegate(grid));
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

OnlineTimePanel::OnlineTimePanel(QWidget* parent) : QWidget(parent), m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("pnTempoOnline"));
    m_label->setObjectName(QStringLiteral("lblTempoOnline"));
    m_label->setFont(QFont(QStringLiteral("Segoe UI"), 10, QFont::Bold));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(m_label);
}

void OnlineTimePanel::clear()
{
    m_label->clear();
}

QString OnlineTimePanel::text() const
{
    return m_label->text();
}

void OnlineTimePanel::showFor(Connection* connection, const QString& attendantId, const QString& name)
{
    clear();
    bool isId = false;
    attendantId.toInt(&isId);
    if (!isId)
        return; // nobody signed in yet: no figures
    const QDateTime now = QDateTime::currentDateTime();
    const OnlineTotals totals =
        onlineTime(readRecentPresence(connection, attendantId, onlineWindowStart(now)), now);
    QString line = QStringLiteral("Tempo online hoje: ") + onlineDurationText(totals.todayMs()) +
                   QStringLiteral("     Últimos 7 dias: ") + onlineDurationText(totals.totalMs());
    if (!name.isEmpty())
        line = QStringLiteral("Histórico de ") + name + QStringLiteral("     ") + line;
    m_label->setText(line);
}
