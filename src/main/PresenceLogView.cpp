#include "PresenceLogView.h"

#include "OnlineTime.h"

#include "app/DbTime.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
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

void setUpPresenceGrid(QTableView* grid, int timeColumn)
{
    grid->setItemDelegateForColumn(timeColumn, new LogTimeDelegate(grid));
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideRight);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Measured on the rows read so far (the first screenful and a little more), once per reading.
    QObject::connect(grid->model(), &QAbstractItemModel::modelReset, grid, [grid] {
        grid->resizeColumnsToContents();
        grid->horizontalHeader()->setStretchLastSection(true);
    });
}

OnlineTimePanel::OnlineTimePanel(QWidget* parent) : QWidget(parent), m_label(new QLabel(this))
{
    m_label->setTextFormat(Qt::PlainText); // shows the attendant's name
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
