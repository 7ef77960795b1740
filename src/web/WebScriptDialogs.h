#pragma once

#include <QString>

class QUrl;
class QWidget;

// A page's own alert(), confirm() and prompt(), asked in Portuguese: the window's title names the
// site that asks, and the page's words are shown as plain text, never as markup. The buttons are
// Qt's standard ones, in the language the program loaded for Qt.
namespace WebScriptDialogs {

QString title(const QUrl& origin);
void alert(QWidget* parent, const QUrl& origin, const QString& text);
bool confirm(QWidget* parent, const QUrl& origin, const QString& text);
// True with the typed answer in `answer` when the attendant confirms.
bool prompt(QWidget* parent, const QUrl& origin, const QString& text, const QString& suggestion,
            QString* answer);

} // namespace WebScriptDialogs
