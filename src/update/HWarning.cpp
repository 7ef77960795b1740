/*
 * Shows and hides one busy notice: a stay-on-top window with a message, a turning ring of sectors
 * and a grey caption, built on first use and reused after that. ShowHWarning pushes an
 * application-wide wait pointer, sets the text, widens the window for long messages, centres it
 * across the screen and paints it before the caller blocks the thread. HideHWarning takes the
 * pointer back, restores the design width and hides the window. g_pointerPushed is shared by both
 * calls and by the handler run when the window is freed, so each push is matched by one restore.
 */
#include "HWarning.h"

#include "app/common/WaitCursor.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

// Set by the first ShowHWarning and set back to null by the destroyed handler, so a freed notice
// is never reached through it.
THWarningForm* HWarningForm = nullptr;

namespace {

constexpr int kNoticeWidth = 400;
constexpr int kDesignHeight = 169;
constexpr int kSectors = 12;

// Whether ShowHWarning has pushed the database-wait pointer that HideHWarning has yet to take back.
bool g_pointerPushed = false;

QRect primaryScreenGeometry()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen, a 1024×768 area is assumed so that centring still gives a position.
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

} // namespace

int noticeWidthFor(int currentWidth, int messageLength)
{
    // The test uses +30 but the new width uses +50. A 70-unit message gives 450 > 400, so the
    // width becomes 470; a 60-unit message gives 390, so the current width is kept.
    return 6 * messageLength + 30 > kNoticeWidth ? 6 * messageLength + 50 : currentWidth;
}

int centredOffset(int screenExtent, int windowExtent)
{
    // A 1024 screen and a 470 window give 277; a window wider than the screen gives a negative
    // offset, e.g. (300 − 401) / 2 = −50.
    return (screenExtent - windowExtent) / 2; // C++ division truncates toward zero
}

ActivityIndicator::ActivityIndicator(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // At 80 ms a step over 12 sectors, the ring turns once every 960 ms, and only while events are
    // processed.
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % kSectors;
        update();
    });
    m_timer->start();
}

bool ActivityIndicator::isAnimating() const
{
    return m_timer->isActive();
}

void ActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    // The radius leaves a 1-pixel margin on the shorter side; the inner radius at 55% of it
    // hollows the middle into a ring.
    const qreal outer = side / 2.0 - 1.0;
    const qreal inner = outer * 0.55;
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < kSectors; ++i) {
        // The leading sector is opaque; those behind it fade out.
        const int age = (m_frame - i + kSectors) % kSectors;
        QColor colour(Qt::white);
        // Alpha falls from 1.0 for the leading sector to 0.2 for the oldest: with m_frame 3,
        // sector 3 is opaque, sector 2 is about 0.93 and sector 4, age 11, is 0.2.
        colour.setAlphaF(1.0 - 0.8 * age / (kSectors - 1));
        // Qt measures angles counter-clockwise from three o'clock, so sector 0 starts at twelve
        // o'clock and each later sector lies 30° clockwise; the 24° span leaves a 6° gap.
        const qreal start = 90.0 - i * (360.0 / kSectors);
        const qreal span = 360.0 / kSectors - 6.0;
        QPainterPath sector;
        sector.arcMoveTo(QRectF(-outer, -outer, 2 * outer, 2 * outer), start);
        // The outer arc runs clockwise and the inner one runs back the other way, so closing the
        // path gives one filled wedge of the ring.
        sector.arcTo(QRectF(-outer, -outer, 2 * outer, 2 * outer), start, -span);
        sector.arcTo(QRectF(-inner, -inner, 2 * inner, 2 * inner), start - span, span);
        sector.closeSubpath();
        p.fillPath(sector, colour);
    }
}

THWarningForm::THWarningForm()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("HWarningForm"));
    setWindowTitle(QStringLiteral(".::. Aviso - Em Processamento .::."));
    setWindowOpacity(230.0 / 255.0);
    setCursor(Qt::WaitCursor);
    QFont formFont(QStringLiteral("Tahoma"));
    formFont.setPixelSize(11);
    setFont(formFont);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(160, 160, 164));
    setPalette(pal);
    setAutoFillBackground(true);

    pnl1 = new QWidget(this);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    pnl1->setFixedWidth(95);
    ActivityIndicator1 = new ActivityIndicator(pnl1);
    ActivityIndicator1->setObjectName(QStringLiteral("ActivityIndicator1"));
    // The panel has no layout, so the indicator keeps this fixed place inside the 95-pixel column.
    ActivityIndicator1->setGeometry(24, 64, 48, 48);

    lbWarning = new QLabel(this);
    lbWarning->setObjectName(QStringLiteral("lbWarning"));
    // Plain text, so a message is shown literally and never read as markup.
    lbWarning->setTextFormat(Qt::PlainText);
    lbWarning->setAttribute(Qt::WA_TranslucentBackground);
    lbWarning->setAlignment(Qt::AlignCenter);
    lbWarning->setWordWrap(true);
    QFont warningFont(QStringLiteral("Tahoma"));
    warningFont.setPixelSize(16);
    lbWarning->setFont(warningFont);
    QPalette warningPalette = lbWarning->palette();
    warningPalette.setColor(QPalette::WindowText, Qt::white);
    lbWarning->setPalette(warningPalette);

    cxLabel1 = new QLabel(this);
    cxLabel1->setObjectName(QStringLiteral("cxLabel1"));
    cxLabel1->setFixedHeight(17);
    cxLabel1->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QPalette greyPalette = cxLabel1->palette();
    greyPalette.setColor(QPalette::WindowText, QColor(128, 128, 128));
    cxLabel1->setPalette(greyPalette);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    // Stretch 1 gives the message all the width left of the fixed panel.
    top->addWidget(lbWarning, 1);
    top->addWidget(pnl1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(top, 1);
    outer->addWidget(cxLabel1);

    FormCreate();
}

void THWarningForm::FormCreate()
{
    // Fixed height; the width changes only through the notice's own rule.
    setFixedHeight(kDesignHeight);
    // The design size is centred on both axes here; ShowHWarning later recentres only across,
    // keeping this vertical position.
    setFixedWidth(kNoticeWidth);
    const QRect screen = primaryScreenGeometry();
    move(screen.x() + centredOffset(screen.width(), width()),
         screen.y() + centredOffset(screen.height(), height()));
}

void ShowHWarning(const QString& message)
{
    // Qt's override pointer is a stack, so repeated calls without HideHWarning push only once and
    // one restore is enough.
    if (!g_pointerPushed) {
        QGuiApplication::setOverrideCursor(databaseWaitCursor());
        g_pointerPushed = true;
    }
    if (!HWarningForm) {
        HWarningForm = new THWarningForm;
        // The program owns the notice until it ends: freed when the event loop is left for good.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { delete HWarningForm; });
        // qApp is the context, so the handler stays connected for as long as the form lives.
        QObject::connect(HWarningForm, &QObject::destroyed, qApp, [] {
            HWarningForm = nullptr;
            if (g_pointerPushed) { // freed while shown: the pointer goes back all the same
                QGuiApplication::restoreOverrideCursor();
                g_pointerPushed = false;
            }
        });
    }
    THWarningForm* form = HWarningForm;
    form->lbWarning->setText(message);
    form->cxLabel1->clear();
    // The width only grows here; HideHWarning puts back the design width.
    form->setFixedWidth(noticeWidthFor(form->width(), int(message.size())));
    form->show();
    form->raise();
    form->activateWindow();
    const QRect screen = primaryScreenGeometry();
    form->move(screen.x() + centredOffset(screen.width(), form->width()), form->y());
    // The caller blocks the thread next: put the text on screen now.
    form->repaint();
    // User input is left queued, so no click or key is handled while pending paints and timers
    // run.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void HideHWarning()
{
    if (!HWarningForm)
        return;
    // Without this, the width of a long message would stay for the next shorter one, since
    // noticeWidthFor keeps the current width.
    HWarningForm->setFixedWidth(kNoticeWidth);
    if (g_pointerPushed) {
        QGuiApplication::restoreOverrideCursor();
        g_pointerPushed = false;
    }
    HWarningForm->hide();
}
