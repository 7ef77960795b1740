#pragma once

#include <QString>
#include <QVariant>

class QWebEnginePage;
class QWebEngineView;

// Driving a real web view the way the attendant does.

// Waits for the page's next loadFinished; true when it succeeded.
bool waitForLoad(QWebEnginePage* page, int timeoutMs = 20000);

// The value of a script run in the page (invalid when it did not answer within 10 s).
QVariant evaluate(QWebEnginePage* page, const QString& script);

// The page's text as the attendant reads it.
QString pageText(QWebEnginePage* page);

// Clicks the element with that id with the mouse (button), at its centre, until the page has seen
// the press: a page just loaded may not take input yet. The element must note the press itself with
// onmousedown="window.pressed=this.id".
bool clickElement(QWebEngineView* view, const QString& id, Qt::MouseButton button = Qt::LeftButton);
