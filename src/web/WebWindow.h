#pragma once

#include <QWidget>

class WebPage;
class WebPane;
class WebPopupNotice;
class WebView;

// A window the web application opens on its own site (a link with target=_blank, window.open): a
// console window with a web view on the main view's profile, so the attendant stays signed in. It
// closes when the page asks (window.close()) or the attendant closes it, at log-out and before an
// update, and goes with the web pane.
class WebWindow : public QWidget
{
    Q_OBJECT
public:
    explicit WebWindow(WebPane* pane);
    ~WebWindow() override;

    WebView* view() const { return m_view; }
    WebPage* page() const { return m_page; }
    WebPopupNotice* popupNotice() const { return m_popupNotice; }

private:
    WebView* m_view = nullptr;
    WebPage* m_page = nullptr;
    WebPopupNotice* m_popupNotice = nullptr;
};
