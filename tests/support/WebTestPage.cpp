/*
 * Blocking helpers that turn the web engine's asynchronous calls into plain return values for
 * tests. Each starts the call and then runs the event loop until the result has arrived or the
 * time is up.
 */
#include "WebTestPage.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

bool waitForLoad(QWebEnginePage* page, int timeoutMs)
{
    // The spy starts listening only at this call, so a load that finished earlier is missed; the
    // ok flag of the last load seen decides the result.
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    return loaded.wait(timeoutMs) && loaded.last().first().toBool();
}

QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, 10000);
    return result;
}

QString pageText(QWebEnginePage* page)
{
    QString text;
    bool done = false;
    page->toPlainText([&](const QString& value) {
        text = value;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, 10000);
    return text;
}

bool clickElement(QWebEngineView* view, const QString& id, Qt::MouseButton button)
{
    const QVariantList centre =
        evaluate(view->page(), QStringLiteral("(function(){var r=document.getElementById('%1')"
                                              ".getBoundingClientRect();return [r.left+r.width/2,"
                                              "r.top+r.height/2];})()")
                                   .arg(id))
            .toList();
    if (centre.size() != 2)
        return false;
    // Client-rect coordinates are CSS pixels, and multiplying by the zoom gives widget pixels: a
    // centre at (50, 20) with zoom 1.5 is clicked at (75, 30).
    const qreal zoom = view->zoomFactor();
    const QPoint where(qRound(centre[0].toDouble() * zoom), qRound(centre[1].toDouble() * zoom));
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    // Clears the page's marker so that a press recorded by an earlier click cannot count as this
    // one.
    evaluate(view->page(), QStringLiteral("window.pressed = ''"));
    // Up to 20 clicks, each followed by 500 ms of waiting for window.pressed to equal the id,
    // about 10 s in all.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTest::mouseClick(target, button, Qt::NoModifier, where);
        if (QTest::qWaitFor(
                [&] { return evaluate(view->page(), QStringLiteral("window.pressed")).toString() == id; },
                500))
            return true;
    }
    return false;
}
