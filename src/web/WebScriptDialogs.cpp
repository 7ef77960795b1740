/*
 * Builds the modal boxes that answer a page's script dialogs. title() turns the asking origin into
 * the window title, askBox() runs the message box for alert and confirm, and prompt() builds its
 * own input dialog with the same name and title. Every box shows the page's words as plain text.
 */
#include "WebScriptDialogs.h"

#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>

namespace WebScriptDialogs {

namespace {

int askBox(QWidget* parent, QMessageBox::Icon icon, const QUrl& origin, const QString& text,
           QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title(origin), text, buttons, parent);
    box.setObjectName(QStringLiteral("webScriptDialog"));
    // Otherwise the box guesses the format and could render the page's text as rich text.
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

} // namespace

QString title(const QUrl& origin)
{
    // The origin as the page reached it (scheme, host, port): a sub-frame of another site is named
    // as that site, never as the console's own.
    const QString site = origin.isValid() ? origin
                                                .adjusted(QUrl::RemovePath | QUrl::RemoveQuery |
                                                          QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                                .toString()
                                          : QString();
    return site.isEmpty() ? QStringLiteral("Mensagem da página") : QStringLiteral("Mensagem de ") + site;
}

void alert(QWidget* parent, const QUrl& origin, const QString& text)
{
    askBox(parent, QMessageBox::Information, origin, text, QMessageBox::Ok);
}

bool confirm(QWidget* parent, const QUrl& origin, const QString& text)
{
    // With Ok and Cancel, Escape or closing the box counts as Cancel, so only an explicit Ok is
    // true.
    return askBox(parent, QMessageBox::Question, origin, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

bool prompt(QWidget* parent, const QUrl& origin, const QString& text, const QString& suggestion,
            QString* answer)
{
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("webScriptDialog"));
    dialog.setWindowTitle(title(origin));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(text);
    dialog.setTextValue(suggestion);
    // The label's format is set through the dialog's child QLabel; if none is found, the dialog
    // keeps its defaults.
    if (auto* label = dialog.findChild<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // A null answer pointer still reports acceptance, only without the text.
    if (answer)
        *answer = dialog.textValue();
    return true;
}

} // namespace WebScriptDialogs
