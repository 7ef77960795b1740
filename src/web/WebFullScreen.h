#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QWebEngineFullScreenRequest;
class QWebEnginePage;
class QWebEngineView;

// An element's requestFullscreen (a video, most often): the page moves to a window of its own that
// fills the screen; Esc, or the page itself, brings it back into the console.
class WebFullScreen : public QObject
{
    Q_OBJECT
public:
    explicit WebFullScreen(QWebEngineView* view);
    ~WebFullScreen() override;

    // The full-screen window while the page is in it, null otherwise.
    QWidget* window() const { return m_window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onRequest(QWebEngineFullScreenRequest request);
    void leave();

    QWebEngineView* m_view;
    QPointer<QWidget> m_window;
    QPointer<QWebEnginePage> m_page; // the console's page, shown by the full-screen window meanwhile
};
