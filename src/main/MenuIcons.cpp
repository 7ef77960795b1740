/*
 * Paints the menu pictures at run time. drawn hands each picture's lambda a painter on a fresh
 * transparent 64 × 64 pixmap, with antialiasing, a 3-pixel white round pen and a white brush. The
 * person and arrowHead helpers switch the pen off to draw filled shapes and restore the painter
 * afterwards, so the lambda's own pen and brush survive each call. All coordinates are pixels of
 * that square.
 */
#include "MenuIcons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// Every lambda's coordinates assume this 64-pixel side.
constexpr int Side = 64;

// Paints on a fresh transparent square with a white pen and brush.
template <typename Draw> QPixmap drawn(Draw&& draw)
{
    QPixmap pixmap(Side, Side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    draw(p);
    return pixmap;
}

// A head over rounded shoulders, filled; (cx, top) is the top of the head, size its total height.
void person(QPainter& p, qreal cx, qreal top, qreal size)
{
    // The head's diameter is 0.42 of size, the shoulders 0.8, and the body starts 0.06 below the
    // head. For size 48 that gives a head of 20.16, shoulders of 38.4 and a bottom at top + 48.
    const qreal head = size * 0.42;
    p.save();
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(cx - head / 2, top, head, head));
    QPainterPath body;
    const qreal shoulders = size * 0.8;
    const qreal bodyTop = top + head + size * 0.06;
    body.moveTo(cx - shoulders / 2, top + size);
    // Both control points sit at bodyTop, so the curve from the bottom-left to the bottom-right
    // corner rises into a rounded dome; closeSubpath closes it along the bottom.
    body.cubicTo(cx - shoulders / 2, bodyTop, cx + shoulders / 2, bodyTop, cx + shoulders / 2, top + size);
    body.closeSubpath();
    p.drawPath(body);
    p.restore();
}

void arrowHead(QPainter& p, QPointF tip, qreal angleDegrees, qreal length)
{
    // The two back corners lie length behind the tip, 28° to each side of the angle. Angle 0
    // points right, and since y grows downward, positive angles turn clockwise. For angle 0 and
    // length 12 the corners are about tip − (10.6, ±5.6).
    const qreal a = qDegreesToRadians(angleDegrees);
    const qreal spread = qDegreesToRadians(28.0);
    const QPointF left = tip - QPointF(std::cos(a - spread), std::sin(a - spread)) * length;
    const QPointF right = tip - QPointF(std::cos(a + spread), std::sin(a + spread)) * length;
    p.save();
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF{tip, left, right});
    p.restore();
}
} // namespace

namespace MenuIcons {

QPixmap avatar()
{
    return drawn([](QPainter& p) {
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(4, 4, 56, 56));
        p.setBrush(Qt::white);
        QPainterPath clip;
        // The person reaches y 61, past the ring's bottom at 60, so clipping to a circle just
        // inside the ring cuts the shoulders off at its edge.
        clip.addEllipse(QRectF(6, 6, 52, 52));
        p.setClipPath(clip);
        person(p, 32, 13, 48);
    });
}

QPixmap keyAndPerson()
{
    return drawn([](QPainter& p) {
        person(p, 22, 8, 40);
        // The key: a ring with a shaft and two teeth, lying across the lower right.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        // The ring spans x 36–52 and y 30–46, and the shaft runs from its bottom at y 46 down to
        // 60, with two teeth pointing right.
        p.drawEllipse(QRectF(36, 30, 16, 16));
        p.drawLine(QPointF(44, 46), QPointF(44, 60));
        p.drawLine(QPointF(44, 54), QPointF(50, 54));
        p.drawLine(QPointF(44, 59), QPointF(49, 59));
    });
}

QPixmap calendarPerson()
{
    return drawn([](QPainter& p) {
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(6, 10, 52, 48), 4, 4);
        p.setBrush(Qt::white);
        // The filled band is the calendar's header. The two posts at x 18 and 46 stick out above
        // it, from y 4.
        p.drawRect(QRectF(6, 10, 52, 10));
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(18, 4), QPointF(18, 14));
        p.drawLine(QPointF(46, 4), QPointF(46, 14));
        p.setPen(Qt::NoPen);
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 2; ++col)
                p.drawRect(QRectF(11 + col * 9, 25 + row * 10, 6, 6));
        }
        // Drawn last, so the person covers the right part of the calendar.
        person(p, 44, 26, 28);
    });
}

QPixmap group()
{
    return drawn([](QPainter& p) {
        person(p, 16, 14, 30);
        person(p, 48, 14, 30);
        // The one in front gets a grey outline so it stands apart from the two behind.
        p.save();
        p.setPen(QPen(QColor(160, 160, 164), 3));
        p.setBrush(Qt::white);
        const qreal size = 40;
        const qreal head = size * 0.42;
        p.drawEllipse(QRectF(32 - head / 2, 20, head, head));
        QPainterPath body;
        const qreal shoulders = size * 0.8;
        const qreal bodyTop = 20 + head + size * 0.06;
        body.moveTo(32 - shoulders / 2, 20 + size);
        body.cubicTo(32 - shoulders / 2, bodyTop, 32 + shoulders / 2, bodyTop, 32 + shoulders / 2, 20 + size);
        body.closeSubpath();
        p.drawPath(body);
        p.restore();
    });
}

QPixmap globeWithArrow()
{
    return drawn([](QPainter& p) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 2.5));
        const QRectF globe(14, 14, 36, 36);
        p.drawEllipse(globe);
        p.drawEllipse(QRectF(24, 14, 16, 36));
        p.drawLine(QPointF(32, 14), QPointF(32, 50));
        p.drawLine(QPointF(14, 32), QPointF(50, 32));
        p.drawLine(QPointF(17, 23), QPointF(47, 23));
        p.drawLine(QPointF(17, 41), QPointF(47, 41));
        // The circular arrow around it, open at the top right.
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree: the arc starts at 70° and turns 290°
        // counter-clockwise to 360°, leaving the gap between 0° and 70° open.
        p.drawArc(QRectF(4, 4, 56, 56), 70 * 16, 290 * 16);
        p.setBrush(Qt::white);
        const qreal end = qDegreesToRadians(70.0);
        // The arc's start at 70° on radius 28 is about (41.6, 5.7); y is subtracted because screen
        // y grows downward. The head points right from just beside that point.
        const QPointF tip(32 + 28 * std::cos(end), 32 - 28 * std::sin(end));
        arrowHead(p, tip + QPointF(4, 1), 0, 12);
    });
}

QPixmap enterBox()
{
    return drawn([](QPainter& p) {
        // The box: open on its left side, where the arrow comes in.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        // Three sides only: top, right and bottom, leaving the left side open.
        p.drawPolyline(QPolygonF{{30, 10}, {56, 10}, {56, 54}, {30, 54}});
        p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 32), QPointF(36, 32));
        p.setBrush(Qt::white);
        // With length 16 the head's base is at about x 31.9, so it covers the line's end at 36.
        arrowHead(p, QPointF(46, 32), 0, 16);
    });
}

QPixmap teamTimeline()
{
    return drawn([](QPainter& p) {
        // An axis with hour ticks, and three rows of bars of different lengths above it.
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 54), QPointF(58, 54));
        // Ticks stand at x 8, 20, 32, 44 and 56.
        for (int tick = 0; tick < 5; ++tick)
            p.drawLine(QPointF(8 + tick * 12, 54), QPointF(8 + tick * 12, 58));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(8, 8, 30, 8), 2, 2);
        p.drawRoundedRect(QRectF(44, 8, 12, 8), 2, 2);
        p.drawRoundedRect(QRectF(18, 22, 38, 8), 2, 2);
        p.drawRoundedRect(QRectF(8, 36, 22, 8), 2, 2);
        p.drawRoundedRect(QRectF(36, 36, 14, 8), 2, 2);
    });
}

QPixmap minimiseBar()
{
    return drawn([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(14, 40, 36, 7), 2, 2);
    });
}

} // namespace MenuIcons
