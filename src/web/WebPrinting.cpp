/*
 * Answers a page's print request with a print dialog on a fresh high-resolution printer, then has
 * the engine either write a PDF or send pages to the chosen printer. m_printer is the busy flag:
 * it is set only once the dialog is accepted, and either finish signal clears it before emitting
 * finished.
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
    connect(view, &QWebEngineView::pdfPrintingFinished, this, [this](const QString&, bool success) {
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
    // The dialog runs a nested event loop in which the view, and this object with it, may be
    // destroyed; the guard stops any member being touched afterwards.
    const QPointer<WebPrinting> alive(this);
    const int result = dialog.exec();
    if (!alive || result != QDialog::Accepted)
        return;
    m_printer = std::move(printer);
    // Printed to a file, the engine writes the PDF itself and keeps its text; a printer gets the
    // pages as the engine draws them.
    if (m_printer->outputFormat() == QPrinter::PdfFormat && !m_printer->outputFileName().isEmpty())
        m_view->printToPdf(m_printer->outputFileName(), m_printer->pageLayout(), m_printer->pageRanges());
    else
        m_view->print(m_printer.get());
}
