// The everyday keys and the context menu of the web view, through a real view and a real HTTPS
// server: zoom with Ctrl + / Ctrl − / Ctrl 0 (and remembered for the next start), F5 reloads, and the
// context menu speaks Portuguese and copies, pastes and selects.
#include "support/WebEngineTestMain.h"
#include "support/WebTestPage.h"
#include "support/WebTestServer.h"
#include "web/WebPane.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

// One key press of a data row: the key code is kept as an int and cast back to Qt::Key in press,
// and a QList<Key> serves as a whole column in zoomKeys_data.
struct Key
{
    int key;
    Qt::KeyboardModifiers modifiers;
};

// Returns nullptr when the page does not finish loading, so every caller follows with
// QVERIFY(pane); the pane is then destroyed on return.
std::unique_ptr<WebPane> openPane(WebTestServer& server, const QString& path)
{
    auto pane = std::make_unique<WebPane>();
    pane->resize(800, 600);
    pane->show();
    pane->Navigate(server.url(path));
    if (!waitForLoad(pane->view()->page()))
        return nullptr;
    // The pane must be the active window with the view focused, or the key clicks sent by press
    // reach no page and the zoom and F5 cases wait in vain.
    QApplication::setActiveWindow(pane.get());
    pane->view()->setFocus();
    return pane;
}

// Keys go to the view's focus proxy, the widget that takes the view's input, one press and release
// per entry and in list order, so "Ctrl + twice" steps the zoom twice.
void press(QWebEngineView* view, const QList<Key>& keys)
{
    for (const Key& key : keys)
        QTest::keyClick(view->focusProxy(), Qt::Key(key.key), key.modifiers);
}

// Rounding to two places lets a ratio that comes back from script as, say, 1.100000023 compare
// equal to 1.1: times 100 gives 110.0000023, qRound gives 110, divided by 100 gives 1.1.
double pageZoom(QWebEngineView* view)
{
    // The page sees the zoom as its device pixel ratio.
    return qRound(evaluate(view->page(), QStringLiteral("window.devicePixelRatio")).toDouble() * 100) / 100.0;
}

// Right-clicks the element with that id, then polls up to 10 s until the active popup is a QMenu;
// the result of qWaitFor is dropped because a null menu already tells the caller that no menu
// came.
QMenu* openContextMenu(QWebEngineView* view, const QString& id)
{
    if (!clickElement(view, id, Qt::RightButton))
        return nullptr;
    QMenu* menu = nullptr;
    (void)QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); },
                          10000);
    return menu;
}

// Hidden actions and separators are skipped so the lists compared in contextMenu hold only what
// the attendant sees.
QStringList visibleTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (action->isVisible() && !action->isSeparator())
            texts << action->text();
    }
    return texts;
}

// Clicks the centre of the entry with a real mouse click on the menu, so the menu's own handling
// runs; only a visible, enabled action whose text is exactly equal counts, and false means none
// matched.
bool choose(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->isVisible() && action->text() == text && action->isEnabled()) {
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
            return true;
        }
    }
    return false;
}

// Each element records its id in window.pressed on mousedown; the field is 400px wide so a click
// aimed at it lands inside.
const QByteArray formPage =
    "<html><head><title>Campo</title></head><body>"
    "<input id=campo onmousedown='window.pressed=this.id' style='width:400px'>"
    "<p id=texto onmousedown='window.pressed=this.id'>Texto da página</p></body></html>";

} // namespace

// One HTTPS server serves every case; each case opens its own pane, destroyed when the case ends.
class WebKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void zoomKeys_data();
    void zoomKeys();
    void zoomIsRememberedAndKeptAcrossPages();
    void f5Reloads();
    void contextMenu_data();
    void contextMenu();
    void contextMenuCopiesPastesAndSelects();

private:
    std::unique_ptr<WebTestServer> m_server;
};

// outra.html is only the second page of the zoom test, to see the zoom survive a navigation.
void WebKeysTest::initTestCase()
{
    m_server = std::make_unique<WebTestServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    m_server->writeFile(QStringLiteral("campo.html"), formPage);
    m_server->writeFile(QStringLiteral("outra.html"),
                        "<html><head><title>Outra</title></head><body>x</body></html>");
}

// The expected factors are steps of a scale, not products: two Ctrl + give 1.25 rather than 1.1 ×
// 1.1 = 1.21, and thirty Ctrl − stop at the floor of 0.25.
void WebKeysTest::zoomKeys_data()
{
    QTest::addColumn<QList<Key>>("keys");
    QTest::addColumn<double>("zoom");
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    QTest::newRow("Ctrl +") << QList<Key>{{Qt::Key_Plus, ctrl}} << 1.1;
    // Ctrl = must zoom in as Ctrl + does, since on common layouts + is Shift with =.
    QTest::newRow("Ctrl = (+ without Shift)") << QList<Key>{{Qt::Key_Equal, ctrl}} << 1.1;
    QTest::newRow("Ctrl + on the keypad") << QList<Key>{{Qt::Key_Plus, ctrl | Qt::KeypadModifier}} << 1.1;
    QTest::newRow("Ctrl + twice") << QList<Key>{{Qt::Key_Plus, ctrl}, {Qt::Key_Plus, ctrl}} << 1.25;
    QTest::newRow("Ctrl -") << QList<Key>{{Qt::Key_Minus, ctrl}} << 0.9;
    QTest::newRow("Ctrl - on the keypad") << QList<Key>{{Qt::Key_Minus, ctrl | Qt::KeypadModifier}} << 0.9;
    QTest::newRow("Ctrl 0 after zooming")
        << QList<Key>{{Qt::Key_Plus, ctrl}, {Qt::Key_Plus, ctrl}, {Qt::Key_0, ctrl}} << 1.0;
    QList<Key> many;
    for (int i = 0; i < 30; ++i)
        many << Key{Qt::Key_Minus, ctrl};
    QTest::newRow("no smaller than a quarter") << many << 0.25;
}

// The zoom is remembered between starts, so resetZoom comes first, or the factor left by an
// earlier row would be the starting point; both the view's factor and the page's own ratio are
// checked.
void WebKeysTest::zoomKeys()
{
    QFETCH(QList<Key>, keys);
    QFETCH(double, zoom);
    auto pane = openPane(*m_server, QStringLiteral("/campo.html"));
    QVERIFY(pane);
    pane->resetZoom();
    QTRY_COMPARE(pageZoom(pane->view()), 1.0);
    press(pane->view(), keys);
    QTRY_COMPARE(pane->view()->zoomFactor(), zoom);
    QTRY_COMPARE(pageZoom(pane->view()), zoom);
}

void WebKeysTest::zoomIsRememberedAndKeptAcrossPages()
{
    {
        auto pane = openPane(*m_server, QStringLiteral("/campo.html"));
        QVERIFY(pane);
        pane->resetZoom();
        press(pane->view(), {{Qt::Key_Plus, Qt::ControlModifier}, {Qt::Key_Plus, Qt::ControlModifier}});
        QTRY_COMPARE(pageZoom(pane->view()), 1.25);
        pane->view()->setUrl(m_server->url(QStringLiteral("/outra.html")));
        QVERIFY(waitForLoad(pane->view()->page()));
        QTRY_COMPARE(pageZoom(pane->view()), 1.25);
    }
    // The next start of the console.
    auto pane = openPane(*m_server, QStringLiteral("/campo.html"));
    QVERIFY(pane);
    QCOMPARE(pane->zoomFactor(), 1.25);
    QTRY_COMPARE(pageZoom(pane->view()), 1.25);
    pane->resetZoom();
}

void WebKeysTest::f5Reloads()
{
    // The page asks for nothing else, so each GET of recarga.html in the server's log is one load
    // of it.
    m_server->writeFile(QStringLiteral("recarga.html"),
                        "<html><head><title>Recarga</title></head><body>"
                        "<script>document.title = 'Recarga ' + Date.now();</script></body></html>");
    auto pane = openPane(*m_server, QStringLiteral("/recarga.html"));
    QVERIFY(pane);
    const auto loads = [this] {
        // filter matches by substring, so every logged line holding "GET /recarga.html" counts.
        return m_server->requests().filter(QStringLiteral("GET /recarga.html")).size();
    };
    QCOMPARE(loads(), 1);
    // F5 and Ctrl+F5 must each fetch the page from the server again: the count rises from 1 to 2,
    // then to 3.
    press(pane->view(), {{Qt::Key_F5, Qt::NoModifier}});
    QTRY_COMPARE_WITH_TIMEOUT(loads(), 2, 20000);
    press(pane->view(), {{Qt::Key_F5, Qt::ControlModifier}});
    QTRY_COMPARE_WITH_TIMEOUT(loads(), 3, 20000);
}

// select names the element whose contents are selected before the right click; an empty select
// means no selection, so "the page" row clicks the same paragraph as "selected text" and gets the
// navigation entries instead.
void WebKeysTest::contextMenu_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("select");
    QTest::addColumn<QStringList>("wanted");
    QTest::newRow("text field") << "campo" << QString()
                                << QStringList{QStringLiteral("Recortar"), QStringLiteral("Copiar"),
                                               QStringLiteral("Colar"), QStringLiteral("Selecionar tudo")};
    QTest::newRow("selected text") << "texto"
                                   << "texto" << QStringList{QStringLiteral("Copiar")};
    QTest::newRow("the page") << "texto" << QString()
                              << QStringList{QStringLiteral("Voltar"), QStringLiteral("Avançar"),
                                             QStringLiteral("Recarregar")};
}

void WebKeysTest::contextMenu()
{
    QFETCH(QString, element);
    QFETCH(QString, select);
    QFETCH(QStringList, wanted);
    auto pane = openPane(*m_server, QStringLiteral("/campo.html"));
    QVERIFY(pane);
    if (!select.isEmpty()) {
        evaluate(pane->view()->page(), QStringLiteral("window.getSelection().selectAllChildren("
                                                      "document.getElementById('%1'))")
                                           .arg(select));
    }
    QMenu* menu = openContextMenu(pane->view(), element);
    QVERIFY(menu);
    const QStringList texts = visibleTexts(menu);
    // The menu is closed before any check, so a failing QVERIFY leaves no popup open over the
    // cases that follow.
    menu->close();
    for (const QString& text : wanted)
        QVERIFY2(texts.contains(text), qPrintable(texts.join(QStringLiteral(" | "))));
    // Nothing the engine names in English, and no developer's entries.
    static const QStringList english{QStringLiteral("Cut"),
                                     QStringLiteral("Copy"),
                                     QStringLiteral("Paste"),
                                     QStringLiteral("Select all"),
                                     QStringLiteral("Undo"),
                                     QStringLiteral("Redo"),
                                     QStringLiteral("Back"),
                                     QStringLiteral("Forward"),
                                     QStringLiteral("Reload"),
                                     QStringLiteral("Save page"),
                                     QStringLiteral("View page source"),
                                     QStringLiteral("Inspect")};
    // Matching ignores case, so any capitalisation of an English label fails, as does any entry
    // mentioning source.
    for (const QString& text : texts) {
        QVERIFY2(!english.contains(text, Qt::CaseInsensitive), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("source"), Qt::CaseInsensitive), qPrintable(text));
    }
}

// The steps share one field and build on each other: Colar pastes the clipboard, Selecionar tudo
// selects a value set by script, and Copiar copies that selection back to the clipboard; choosing
// an entry closes the menu, so each step opens a new one.
void WebKeysTest::contextMenuCopiesPastesAndSelects()
{
    auto pane = openPane(*m_server, QStringLiteral("/campo.html"));
    QVERIFY(pane);
    QWebEngineView* view = pane->view();
    QApplication::clipboard()->setText(QStringLiteral("Olá, cliente"));

    QMenu* menu = openContextMenu(view, QStringLiteral("campo"));
    QVERIFY(menu);
    QVERIFY(choose(menu, QStringLiteral("Colar")));
    QTRY_COMPARE(evaluate(view->page(), QStringLiteral("document.getElementById('campo').value")).toString(),
                 QStringLiteral("Olá, cliente"));

    // The value is replaced by script so the selection and the copy can be told apart from the
    // pasted text.
    evaluate(view->page(), QStringLiteral("document.getElementById('campo').value = 'pedido 42'"));
    menu = openContextMenu(view, QStringLiteral("campo"));
    QVERIFY(menu);
    QVERIFY(choose(menu, QStringLiteral("Selecionar tudo")));
    // The selected text is read from selectionStart to selectionEnd of the field, so "pedido 42"
    // means the whole value was selected.
    QTRY_COMPARE(evaluate(view->page(),
                          QStringLiteral("(function(){var c=document.getElementById('campo');"
                                         "return c.value.substring(c.selectionStart,c.selectionEnd);})()"))
                     .toString(),
                 QStringLiteral("pedido 42"));

    menu = openContextMenu(view, QStringLiteral("campo"));
    QVERIFY(menu);
    QVERIFY(choose(menu, QStringLiteral("Copiar")));
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("pedido 42"));
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<WebKeysTest>(argc, argv);
}

#include "tst_web_keys.moc"
