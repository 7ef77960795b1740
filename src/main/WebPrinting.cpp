/*
 * Answers a view's print requests with a print dialog and, when it is accepted, prints into a
 * printer kept in m_printer until printFinished releases it and re-emits the outcome as finished.
 * While a print is running, further requests are ignored.
 */
#include "WebPrinting.h"

#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEngineView>

WebPrinting::WebPrinting(QWebEngineView* view) : QObject(view), m_view(view)
{
    connect(view, &QWebEngineView::printRequested, this, &WebPrinting::onRequested);
    connect(view, &QWebEngineView::printFinished, this, [this](bool success) {
        m_printer.reset();
        emit finished(success);
    });
}

WebPrinting::~WebPrinting() = default;

void WebPrinting::onRequested()
{
    if (m_printer)
        return;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer.get(), m_view);
    dialog.setObjectName(QStringLiteral("WebPrintDialog"));
    dialog.setWindowTitle(QStringLiteral("Imprimir"));
    // The dialog runs its own event loop, during which this object can be deleted along with its
    // view; the guard detects that afterwards.
    const QPointer<WebPrinting> alive(this);
    const int result = dialog.exec();
    if (!alive || result != QDialog::Accepted)
        return;
    // Kept in the member because the view prints asynchronously and needs the printer until
    // printFinished.
    m_printer = std::move(printer);
    m_view->print(m_printer.get());
}
