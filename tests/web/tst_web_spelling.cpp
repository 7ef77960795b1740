// Spell checking in Brazilian Portuguese while typing, with the suggestions in the context menu.
#include "WebFeatureFixture.h"
#include "support/WebEngineTestMain.h"
#include "web/WebPane.h"
#include "web/WebSpelling.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

// The fixture's server is started once in initTestCase and serves start.html to both tests;
// m_program is the program folder handed to each open so profiles stay in a temporary folder.
class WebSpellingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dictionaryIsFoundAndSwitchedOn();
    void misspeltWordGetsSuggestionsInTheContextMenu();

private:
    WebFeatureFixture m_fixture;
    QTemporaryDir m_program;
};

void WebSpellingTest::initTestCase()
{
    QString error;
    // The server must be up before files are added or any page is opened.
    QVERIFY2(m_fixture.startServer(&error), qPrintable(error));
    // One misspelt word, large, at the top left, in a field the attendant is typing in.
    m_fixture.addFile(
        QStringLiteral("start.html"),
        "<html><head><meta charset=\"utf-8\"><title>pronto</title></head><body style=\"margin:0\">"
        "<div id=\"campo\" contenteditable=\"true\" spellcheck=\"true\" lang=\"pt-BR\""
        " style=\"font-size:40px;line-height:60px;padding:0 10px;width:700px\">obrigadu</div>"
        "<script>document.getElementById('campo').oninput = e => document.title = "
        "e.target.textContent;</script>"
        "</body></html>");
}

void WebSpellingTest::dictionaryIsFoundAndSwitchedOn()
{
    // Empty when no pt_BR.bdic is found where the engine looks.
    const QString folder = WebSpelling::dictionaryFolder();
    QVERIFY2(!folder.isEmpty(), "no pt_BR.bdic where the engine looks: is the dictionary built?");
    // A size floor rejects an empty or truncated dictionary file.
    QVERIFY(QFileInfo(QDir(folder).filePath(QStringLiteral("pt_BR.bdic"))).size() > 100000);

    QVERIFY(m_fixture.open(m_fixture.server->url(QStringLiteral("/start.html")), m_program.path()));
    QVERIFY(m_fixture.pane->profile()->isSpellCheckEnabled());
    // Exactly one language, pt_BR.
    QCOMPARE(m_fixture.pane->profile()->spellCheckLanguages(), QStringList{QStringLiteral("pt_BR")});
    // Closed so the next test opens a fresh pane.
    m_fixture.close();
}

void WebSpellingTest::misspeltWordGetsSuggestionsInTheContextMenu()
{
    QVERIFY(m_fixture.open(m_fixture.server->url(QStringLiteral("/start.html")), m_program.path()));
    // The checker looks at a field once it is being edited.
    m_fixture.run(QStringLiteral("var c = document.getElementById('campo'); c.focus();"
                                 "getSelection().collapse(c.firstChild, c.textContent.length);"
                                 "document.execCommand('insertText', false, ' sim');"));
    // The page copies the field's text into the title on each input, so the title shows whether
    // the insertion took effect.
    QTRY_COMPARE(m_fixture.title(), QStringLiteral("obrigadu sim"));

    // Kept outside the retry lambda so each attempt can close the previous menu before opening
    // another.
    QMenu* menu = nullptr;
    QStringList suggestions;
    // The word is checked a moment after the edit; until then the menu has no suggestions.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if (menu)
                menu->close();
            // Point (60, 30) is on the first word: 10 px padding on the left, and 30 is the middle
            // of the 60 px first line.
            menu = m_fixture.openContextMenu(QPoint(60, 30));
            QWebEngineContextMenuRequest* request = m_fixture.view()->lastContextMenuRequest();
            if (!menu || !request)
                return false;
            suggestions = request->spellCheckerSuggestions();
            // Retried until the request names the misspelt word and carries suggestions.
            return request->misspelledWord() == u"obrigadu" && !suggestions.isEmpty();
        }(),
        20000);
    // On failure the message lists the suggestions actually offered.
    QVERIFY2(suggestions.contains(QStringLiteral("obrigado")), qPrintable(suggestions.join(u',')));

    QAction* fix = nullptr;
    // Looks for the menu action whose text is the suggestion.
    for (QAction* action : menu->actions()) {
        if (action->text() == u"obrigado")
            fix = action;
    }
    QVERIFY2(fix, "the suggestion is not in the context menu");
    // Triggering the suggestion replaces the word in the field, which the page's input handler
    // then reports in the title.
    fix->trigger();
    menu->close();
    QTRY_COMPARE(m_fixture.title(), QStringLiteral("obrigado sim"));
    m_fixture.close();
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<WebSpellingTest>(argc, argv);
}

#include "tst_web_spelling.moc"
