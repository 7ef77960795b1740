/*
 * Draws one day of the team's presence as a scrolling list of rows under a header that does not
 * scroll. Each row holds a name, the online stretches as bars on a 24-hour axis, and three
 * figures. setRows stores the day, the rows and the current time, fits the scroll range and
 * repaints the viewport. paintEvent then draws only the rows that the exposed rectangle covers.
 * The Header child sits in the viewport's top margin and paints through paintHeader; its hour
 * ticks line up with the rows' grid because both take their positions from axisLeft and axisWidth.
 * Tool tips come from viewportEvent, which asks toolTipAt for plain text and escapes it before
 * showing it.
 */
#include "TeamTimelineChart.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

namespace {

const QColor BarColour(46, 157, 79);
const QColor OpenBarColour(98, 196, 122);
const QColor NowColour(220, 0, 0);
const QColor GridColour(222, 222, 226);

// A remark or a name goes into the tool tip as text, never as markup.
QString plainToolTip(const QString& text)
{
    // The text is escaped before each '\n' becomes <br>, so line breaks survive while any markup
    // in a name or remark shows literally. For example "a<b\nc" becomes "a&lt;b<br>c".
    // white-space:pre keeps runs of spaces.
    return QStringLiteral("<p style='white-space:pre'>") +
           text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) + QStringLiteral("</p>");
}

QString figureTime(qint64 wallMs, QDate day)
{
    // A negative time means there is no figure, shown as a dash; any other time is formatted
    // against the shown day.
    return wallMs < 0 ? QStringLiteral("—") : clockText(wallMs, day);
}

// What hovering a bar shows: start, end and the remarks, as plain text lines.
QString barDescription(const TimelineBar& bar, QDate day)
{
    QStringList lines;
    QString start = QStringLiteral("Início: ") + clockText(bar.from, day);
    // The session's ON came before the bar's start, possibly on an earlier day, so its own date is
    // shown. The day number is the Julian day, the same convention xOf uses with toJulianDay() *
    // MsPerDay.
    if (bar.onAt < bar.from) {
        const QDate onDay = QDate::fromJulianDay(bar.onAt / MsPerDay);
        start += QStringLiteral(" (ON desde ") + onDay.toString(QStringLiteral("dd/MM/yyyy")) + u' ' +
                 clockText(bar.onAt, onDay) + u')';
    }
    lines << start;
    // Three kinds of end: open means still online, with until being now; goesOn means the bar was
    // cut at midnight; otherwise until is the recorded end.
    if (bar.open)
        lines << QStringLiteral("Fim: em aberto (agora, ") + clockText(bar.until, day) + u')';
    else if (bar.goesOn)
        lines << QStringLiteral("Fim: 24:00:00 (continua no dia seguinte)");
    else
        lines << QStringLiteral("Fim: ") + clockText(bar.until, day);
    // The duration covers only this bar's part of the day, from..until, not the time since onAt.
    lines << QStringLiteral("Duração: ") + onlineDurationText(bar.until - bar.from);
    if (!bar.remark.isEmpty())
        lines << QStringLiteral("Observação: ") + bar.remark;
    if (!bar.endRemark.isEmpty())
        lines << QStringLiteral("Observação do fim: ") + bar.endRemark;
    return lines.join(u'\n');
}

} // namespace

// The axis titles above the rows; it stays in place while the rows scroll.
class TeamTimelineChart::Header : public QWidget
{
public:
    explicit Header(TeamTimelineChart* chart) : QWidget(chart), m_chart(chart) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_chart->paintHeader(painter, width());
    }

private:
    // The chart is this widget's parent, so the pointer lives as long as the header does.
    TeamTimelineChart* m_chart;
};

TeamTimelineChart::TeamTimelineChart(QWidget* parent)
    : QAbstractScrollArea(parent), m_header(new Header(this))
{
    setObjectName(QStringLiteral("chartEquipe"));
    // The top margin leaves the strip above the viewport free; resizeEvent places the header in
    // it.
    setViewportMargins(0, HeaderHeight, 0, 0);
    // The axis always fits the width (see axisWidth), so only vertical scrolling exists; one arrow
    // step moves one row.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(RowHeight);
    viewport()->setMouseTracking(true);
    m_header->setObjectName(QStringLiteral("chartEquipeHeader"));
}

void TeamTimelineChart::setRows(QDate day, const QList<TimelineRow>& rows, qint64 nowMs)
{
    m_day = day;
    m_rows = rows;
    m_nowMs = nowMs;
    updateScrollRange(); // keeps the scroll value where it fits
    // The header depends on the width alone: the rows do not repaint it, a new width does.
    viewport()->update();
}

int TeamTimelineChart::axisLeft() const
{
    // Left of the axis is the name column plus an 8 px gap: 188 px.
    return NameWidth + 8;
}

int TeamTimelineChart::axisWidth() const
{
    // The viewport width minus the name column, the three figure columns and an 8 px gap, never
    // below 48. For example a width of 800 gives 800 - 188 - 246 - 8 = 358.
    return qMax(48, viewport()->width() - axisLeft() - 3 * FigureWidth - 8);
}

int TeamTimelineChart::xOf(qint64 wallMs) const
{
    // The time becomes an offset from the shown day's midnight, clamped to 0..MsPerDay, so times
    // outside the day pin to the axis ends. It is then scaled with rounding. At noon with
    // axisWidth 358 the offset is MsPerDay / 2, giving (179 * MsPerDay + MsPerDay / 2) / MsPerDay
    // = 179, so x = 188 + 179 = 367.
    const qint64 offset = qBound<qint64>(0, wallMs - m_day.toJulianDay() * MsPerDay, MsPerDay);
    return axisLeft() + int((offset * axisWidth() + MsPerDay / 2) / MsPerDay);
}

QRect TeamTimelineChart::rowRect(int row) const
{
    // Rows sit at fixed content positions shifted up by the scroll value, and span the whole
    // viewport width.
    return QRect(0, row * RowHeight - verticalScrollBar()->value(), viewport()->width(), RowHeight);
}

QRect TeamTimelineChart::barRect(int row, int bar) const
{
    const TimelineBar& b = m_rows.at(row).day.bars.at(bar);
    const int left = xOf(b.from);
    const int right = qMax(xOf(b.until), left + 1); // a short stretch stays visible
    const QRect r = rowRect(row);
    // The bar is inset 5 px from the row's top and bottom.
    return QRect(left, r.top() + 5, right - left, RowHeight - 10);
}

int TeamTimelineChart::nowX() const
{
    return m_nowMs < 0 ? -1 : xOf(m_nowMs);
}

QString TeamTimelineChart::toolTipAt(const QPoint& pos) const
{
    // The check for y < 0 is needed because integer division truncates toward zero: y = -10 with
    // no scroll would otherwise land in row 0.
    const int row = (pos.y() + verticalScrollBar()->value()) / RowHeight;
    if (pos.y() < 0 || row >= m_rows.size())
        return {};
    // Over the name column the whole name is shown, since the painted one may be elided.
    if (pos.x() < NameWidth)
        return m_rows.at(row).name;
    for (int bar = 0; bar < m_rows.at(row).day.bars.size(); ++bar) {
        // A bar a pixel wide is hard to hit: two pixels either side still count.
        if (barRect(row, bar).adjusted(-2, 0, 2, 0).contains(pos))
            return m_rows.at(row).name + u'\n' + barDescription(m_rows.at(row).day.bars.at(bar), m_day);
    }
    return {};
}

// The scroll maximum is the content height minus the visible height. For example 30 rows * 24 =
// 720 px in a 500 px viewport gives 0..220; fewer rows than fit give 0..0.
void TeamTimelineChart::updateScrollRange()
{
    const int content = int(m_rows.size()) * RowHeight;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, qMax(0, content - viewport()->height()));
}

void TeamTimelineChart::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const QRect area = viewport()->geometry();
    // The header spans the viewport's width directly above it, in the margin set in the
    // constructor.
    m_header->setGeometry(area.left(), area.top() - HeaderHeight, area.width(), HeaderHeight);
    updateScrollRange();
}

bool TeamTimelineChart::viewportEvent(QEvent* event)
{
    // Both branches return true so the base class never shows its own tip; an empty text also
    // hides any tip still on screen.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), plainToolTip(text), viewport());
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

QString TeamTimelineChart::elidedName(int row, int width) const
{
    return fontMetrics().elidedText(m_rows.at(row).name, Qt::ElideRight, width);
}

void TeamTimelineChart::paintHeader(QPainter& painter, int width) const
{
    // The figure titles are right-aligned in the same columns as paintEvent's figures.
    painter.fillRect(QRect(0, 0, width, HeaderHeight), palette().button());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, HeaderHeight - 1, width, HeaderHeight - 1);
    painter.setPen(palette().color(QPalette::ButtonText));
    const int textTop = 0, textHeight = HeaderHeight - 6;
    painter.drawText(QRect(4, textTop, NameWidth - 8, textHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Atendente"));
    const int figuresLeft = axisLeft() + axisWidth() + 8;
    const QString titles[] = {QStringLiteral("Total"), QStringLiteral("Primeiro ON"),
                              QStringLiteral("Último OFF")};
    for (int i = 0; i < 3; ++i) {
        painter.drawText(QRect(figuresLeft + i * FigureWidth, textTop, FigureWidth - 4, textHeight),
                         Qt::AlignRight | Qt::AlignVCenter, titles[i]);
    }

    // Hour marks: a tick every hour, a label as often as the width allows.
    const int labelWidth = fontMetrics().horizontalAdvance(QStringLiteral("00h")) + 6;
    // The smallest step among 1, 2, 3, 4, 6 and 12 hours whose spacing fits a label is chosen. If
    // none fits, the loop leaves 12. For example axisWidth 358 and labelWidth 30: 1 gives 14, 2
    // gives 29, 3 gives 44, so every third hour is labelled.
    int step = 1;
    for (const int candidate : {1, 2, 3, 4, 6, 12}) {
        step = candidate;
        if (axisWidth() * candidate / 24 >= labelWidth)
            break;
    }
    // 25 ticks cover 00h to 24h inclusive; labelled ticks are 7 px tall, the others 4 px.
    for (int hour = 0; hour <= 24; ++hour) {
        const int x = axisLeft() + hour * axisWidth() / 24;
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(x, HeaderHeight - (hour % step == 0 ? 7 : 4), x, HeaderHeight - 1);
        if (hour % step == 0) {
            painter.setPen(palette().color(QPalette::ButtonText));
            painter.drawText(QRect(x - labelWidth / 2, textTop, labelWidth, textHeight), Qt::AlignCenter,
                             QStringLiteral("%1h").arg(hour, 2, 10, QLatin1Char('0')));
        }
    }
}

void TeamTimelineChart::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    painter.fillRect(exposed, palette().base());
    if (m_rows.isEmpty())
        return;

    const int scroll = verticalScrollBar()->value();
    // Only the rows the exposed rectangle touches are painted, clamped to the existing rows.
    const int first = qMax(0, (exposed.top() + scroll) / RowHeight);
    const int last = qMin(int(m_rows.size()) - 1, (exposed.bottom() + scroll) / RowHeight);
    const int left = axisLeft(), width = axisWidth();
    const int figuresLeft = left + width + 8;
    // The grid and the current-time line stop at the last row's bottom, so the empty area below
    // the rows stays plain.
    const int bottom = qMin(exposed.bottom(), rowRect(int(m_rows.size()) - 1).bottom());

    for (int row = first; row <= last; ++row) {
        if (row % 2)
            painter.fillRect(rowRect(row), palette().alternateBase());
    }
    // The grid is drawn before the bars so the bars cover it.
    painter.setPen(GridColour);
    for (int hour = 0; hour <= 24; ++hour) {
        const int x = left + hour * width / 24;
        painter.drawLine(x, exposed.top(), x, bottom);
    }

    const QColor text = palette().color(QPalette::Text);
    for (int row = first; row <= last; ++row) {
        const QRect r = rowRect(row);
        const MemberDay& day = m_rows.at(row).day;
        for (int bar = 0; bar < day.bars.size(); ++bar)
            painter.fillRect(barRect(row, bar), day.bars.at(bar).open ? OpenBarColour : BarColour);
        painter.setPen(text);
        painter.drawText(QRect(4, r.top(), NameWidth - 8, RowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         elidedName(row, NameWidth - 8));
        const QString figures[] = {onlineDurationText(day.totalMs), figureTime(day.firstOn, m_day),
                                   figureTime(day.lastOff, m_day)};
        for (int i = 0; i < 3; ++i) {
            painter.drawText(QRect(figuresLeft + i * FigureWidth, r.top(), FigureWidth - 4, RowHeight),
                             Qt::AlignRight | Qt::AlignVCenter, figures[i]);
        }
    }
    // The current-time line is drawn last, so it stays on top of bars and grid.
    if (m_nowMs >= 0) {
        painter.setPen(QPen(NowColour, 2));
        const int x = nowX();
        painter.drawLine(x, exposed.top(), x, bottom);
    }
}
