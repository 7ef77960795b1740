#include "MessageBoxes.h"

#include "app/common/AppInfo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace {

int runBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, caption, QString(text).replace(u'\r', u'\n'), buttons,
                    QApplication::activeWindow());
    // Messages carry file names, server and driver texts and attendants' names: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    box.setObjectName(QStringLiteral("messageBox"));
    // The question boxes' buttons read "Yes" and "No" as they always have, also now that Qt's own
    // texts are loaded in Portuguese (which would make them "Sim" and "Não").
    if (QAbstractButton* yes = box.button(QMessageBox::Yes))
        yes->setText(QStringLiteral("&Yes"));
    if (QAbstractButton* no = box.button(QMessageBox::No))
        no->setText(QStringLiteral("&No"));
    return box.exec();
}

} // namespace

void showPlainBox(const QString& text)
{
    runBox(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, QMessageBox::Ok);
}

void showStopBox(const QString& text)
{
    runBox(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok, QMessageBox::Ok);
}

void showErrorBox(const QString& text)
{
    runBox(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, QMessageBox::Ok);
}

void showInformationBox(const QString& text)
{
    runBox(QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok, QMessageBox::Ok);
}

bool askConfirmation(const QString& text)
{
    return runBox(QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::Yes | QMessageBox::No,
                  QMessageBox::Yes) == QMessageBox::Yes;
}
