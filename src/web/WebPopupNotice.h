#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

// The small bar above a web view that says a window was refused because the page opened it without
// the attendant's click, naming the site, with "Permitir pop-ups deste site". One bar per view: more
// refusals from the same site only count up.
class WebPopupNotice : public QWidget
{
    Q_OBJECT
public:
    explicit WebPopupNotice(QWidget* parent = nullptr);

    void showFor(const QUrl& origin);
    QUrl origin() const { return m_origin; }
    int refused() const { return m_refused; }

    static QString text(const QUrl& origin, int refused);

signals:
    void allowRequested(const QUrl& origin);

private:
    QUrl m_origin;
    int m_refused = 0;
    QLabel* m_text = nullptr;
    QPushButton* m_allow = nullptr;
};
