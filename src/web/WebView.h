#pragma once

#include <QWebEngineView>

class WebPane;

// A web view of the console, in the main window or in a window the web application opened: the
// everyday keys (Ctrl + / Ctrl − / Ctrl 0 zoom, the same for every view of the console and
// remembered; F5 reloads, Ctrl+F5 without the cache) and a context menu in Portuguese.
class WebView : public QWebEngineView
{
    Q_OBJECT
public:
    WebView(WebPane* pane, QWidget* parent);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    WebPane* m_pane;
};
