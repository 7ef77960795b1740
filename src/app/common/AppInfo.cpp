#include "AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QTimer>

namespace {
QString& folderOverride()
{
    static QString folder;
    return folder;
}
bool g_terminateRequested = false;
} // namespace

QString applicationTitleFor(const QString& executableFileName)
{
    const QString base = executableFileName.section(u'.', 0, 0);
    if (base.isEmpty())
        return base;
    return base.left(1) + base.mid(1).toLower();
}

QString applicationTitle()
{
    return applicationTitleFor(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString programFolder()
{
    QString folder = folderOverride().isEmpty() ? QCoreApplication::applicationDirPath() : folderOverride();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

void setProgramFolderOverride(const QString& folder)
{
    folderOverride() = folder;
}

void requestTerminate()
{
    g_terminateRequested = true;
    // exit() ends every running event loop of the thread, so a modal dialog returns first and the
    // handler that showed it runs on before the main loop ends.
    QCoreApplication::exit(0);
}

bool terminateRequested()
{
    return g_terminateRequested;
}

void resetTerminateRequest()
{
    // exit() leaves the thread marked "quit now", which would make every later event loop return
    // at once; one turn of the application loop clears the mark.
    if (QCoreApplication::instance()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    g_terminateRequested = false;
}

void installFontFallbacks()
{
#ifndef Q_OS_WIN
    const QStringList narrowSans{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                 QStringLiteral("DejaVu Sans Condensed")};
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), narrowSans);
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"), narrowSans);
#endif
}

QCursor databaseWaitCursor()
{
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
        return QCursor(pixmap, 13, 10);
    }();
    return cursor;
}

DatabaseWaitCursor::DatabaseWaitCursor()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        QGuiApplication::setOverrideCursor(databaseWaitCursor());
        m_active = true;
    }
}

DatabaseWaitCursor::~DatabaseWaitCursor()
{
    if (m_active)
        QGuiApplication::restoreOverrideCursor();
}
