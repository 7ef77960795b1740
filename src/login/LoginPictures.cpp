/*
 * Draws the login dialog's three pictures with QPainter onto fresh transparent pixmaps: a logo
 * made of a rounded speech bubble with a title inside and a smaller line beneath, an envelope and
 * a padlock. Each function paints its shapes in order, so later shapes cover earlier ones, and
 * returns the pixmap at a fixed pixel size.
 */
#include "LoginPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// A new QPixmap has uninitialised contents, so it is filled transparent first; otherwise the area
// around the shapes would not show the label's background.
QPixmap transparentPixmap(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QPixmap loginLogoPixmap()
{
    QPixmap pixmap = transparentPixmap(275, 112);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // A speech bubble in the firm's green, the product name inside it, the firm's name beneath.
    QLinearGradient fill(0, 0, 0, 80);
    // The gradient runs vertically over y 0 to 80, which is the bubble body. The tail below y 80
    // keeps the end colour.
    fill.setColorAt(0, QColor(46, 184, 92));
    fill.setColorAt(1, QColor(18, 128, 60));
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(8, 4, 259, 72), 18, 18);
    QPainterPath tail;
    tail.moveTo(40, 70);
    tail.lineTo(30, 92);
    tail.lineTo(64, 72);
    tail.closeSubpath();
    p.setPen(QPen(QColor(12, 96, 44), 1.5));
    p.setBrush(fill);
    // The body and tail are united into one path, so the pen traces only the outer edge, with no
    // line where the tail joins the rectangle.
    p.drawPath(bubble.united(tail));

    QFont title(QStringLiteral("Segoe UI"));
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    // The title is centred in the bubble body's own rectangle, so the tail does not shift it.
    p.drawText(QRectF(8, 4, 259, 72), Qt::AlignCenter, QStringLiteral("Quimbelo"));

    QFont firm(QStringLiteral("Segoe UI"));
    firm.setPixelSize(18);
    firm.setBold(true);
    firm.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(firm);
    p.setPen(QColor(40, 40, 40));
    // The rectangle ends at x 267 (70 + 197), which is also the bubble's right edge (8 + 259), so
    // the right-aligned line lines up under the bubble.
    p.drawText(QRectF(70, 80, 197, 30), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Taruvi"));
    return pixmap;
}

QPixmap loginEnvelopePixmap()
{
    QPixmap pixmap = transparentPixmap(24, 24);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(2.5, 5.5, 19, 13);
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    p.setBrush(QColor(250, 250, 245));
    p.drawRect(body);
    // The flap: two lines from the upper corners meeting in the middle.
    p.drawPolyline(QPolygonF{{2.5, 5.5}, {12, 13}, {21.5, 5.5}});
    p.drawLine(QPointF(2.5, 18.5), QPointF(9.5, 11.5));
    p.drawLine(QPointF(21.5, 18.5), QPointF(14.5, 11.5));
    return pixmap;
}

QPixmap loginPadlockPixmap()
{
    QPixmap pixmap = transparentPixmap(24, 24);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Shackle, then the body over its ends, then the keyhole.
    p.setPen(QPen(QColor(90, 90, 90), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(7.5, 12);
    shackle.lineTo(7.5, 8);
    // A start of 180 and a sweep of -180 go clockwise from (7.5, 8) over the top of the 9 x 9
    // circle to (16.5, 8), forming the shackle's round top.
    shackle.arcTo(QRectF(7.5, 3.5, 9, 9), 180, -180);
    shackle.lineTo(16.5, 12);
    p.drawPath(shackle);

    QLinearGradient gold(0, 11, 0, 22);
    gold.setColorAt(0, QColor(250, 204, 60));
    gold.setColorAt(1, QColor(200, 140, 20));
    p.setPen(QPen(QColor(150, 100, 10), 1));
    p.setBrush(gold);
    // The body starts at y 11.5, above the shackle ends at y 12, so it hides them.
    p.drawRoundedRect(QRectF(4.5, 11.5, 15, 10.5), 2, 2);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 50, 10));
    p.drawEllipse(QPointF(12, 15.5), 1.8, 1.8);
    p.drawRect(QRectF(11.3, 16, 1.4, 3.5));
    return pixmap;
}
