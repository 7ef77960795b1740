#include "PictureButton.h"

#include <QKeyEvent>
#include <QPainter>

PictureButton::PictureButton(const QString& accessibleName, const QPixmap& pixmap, QSize size,
                             QWidget* parent)
    : QAbstractButton(parent), m_pixmap(pixmap)
{
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    // The keyboard reaches it; a click does not move the focus out of the page being typed in.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(size);
}

QSize PictureButton::sizeHint() const
{
    return size();
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Centred as the picture always was; the pixmap may be drawn for a high-density screen.
    const QSize shown = m_pixmap.deviceIndependentSize().toSize();
    QRect target(QPoint(0, 0), shown);
    target.moveCenter(rect().center());
    painter.drawPixmap(target, m_pixmap);
    if (hasFocus()) {
        // White like the captions, so it stands out on the menu's grey; drawn inside the picture's
        // edge, where the icons leave room.
        QPen pen(Qt::white, 2, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}

void PictureButton::keyPressEvent(QKeyEvent* event)
{
    // Space is the button's own key; Enter and Return press it as they press a focused push button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
