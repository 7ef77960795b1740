/*
 * Draws the database-wait pointer once into a 32×32 pixmap and keeps it for the life of the
 * process. DatabaseWaitCursor pushes it onto the application's override-cursor stack when built
 * and pops it when destroyed, so nested guards restore the pointers in reverse order.
 */
#include "WaitCursor.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QThread>

QCursor databaseWaitCursor()
{
    // The lambda runs only on the first call; later calls return the same cursor.
    static const QCursor cursor = [] {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Hour-glass: two triangles meeting at the waist, with a black outline.
        const QPolygonF glass{{6, 1}, {20, 1}, {14, 10}, {20, 19}, {6, 19}, {12, 10}};
        p.setPen(QPen(Qt::black, 1.2));
        p.setBrush(Qt::white);
        p.drawPolygon(glass);
        p.setBrush(QColor(200, 160, 40));
        p.drawPolygon(QPolygonF{{9, 16}, {17, 16}, {18, 18.5}, {8, 18.5}});
        QFont font(QStringLiteral("Sans"));
        font.setPixelSize(9);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 20, 27, 11), Qt::AlignCenter, QStringLiteral("SQL"));
        p.end();
        // The hot spot (13, 10) is the centre of the glass's waist.
        return QCursor(pixmap, 13, 10);
    }();
    return cursor;
}

DatabaseWaitCursor::DatabaseWaitCursor()
{
    // Pushed only in a GUI application and on its main thread; otherwise m_active stays false.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        QGuiApplication::setOverrideCursor(databaseWaitCursor());
        m_active = true;
    }
}

DatabaseWaitCursor::~DatabaseWaitCursor()
{
    // Pops only what this object pushed, keeping the stack balanced.
    if (m_active)
        QGuiApplication::restoreOverrideCursor();
}
