#pragma once

#include <QAbstractButton>
#include <QPixmap>

// A picture that serves as a button. To the mouse it behaves as a bare picture would (a left click,
// pressed and released on it, runs the action; no frame, no hover effect), and a click does not take
// the focus away from what the attendant was typing in. To the keyboard and to assistive technology it
// is a real push button: Tab reaches it, Space, Enter and Return press it, a white frame shows that it
// has the focus, and screen readers hear the name it is given (its caption), not "image".
class PictureButton : public QAbstractButton
{
    Q_OBJECT
public:
    PictureButton(const QString& accessibleName, const QPixmap& pixmap, QSize size, QWidget* parent);

    QPixmap pixmap() const { return m_pixmap; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPixmap m_pixmap;
};
