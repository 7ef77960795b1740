#pragma once

#include <QObject>

#include <memory>

class QPrinter;
class QWebEngineView;

// window.print(): the system's print dialog, then the page on the printer chosen there. One print at a
// time; a second request while the engine is still printing is ignored.
class WebPrinting : public QObject
{
    Q_OBJECT
public:
    explicit WebPrinting(QWebEngineView* view);
    ~WebPrinting() override;

signals:
    void finished(bool success);

private:
    void onRequested();

    QWebEngineView* m_view;
    std::unique_ptr<QPrinter> m_printer; // alive until the engine has finished with it
};
