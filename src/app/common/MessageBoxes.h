#pragma once

#include <QString>

class QWidget;

// The program's four kinds of message box, all modal. Inside a message, "\r" is a line break.
void showPlainBox(const QString& text);       // no icon, the application's title, OK
void showStopBox(const QString& text);        // stop icon, the application's title, OK
void showErrorBox(const QString& text);       // error icon, "Error", OK
void showInformationBox(const QString& text); // information icon, "Information", OK
bool askConfirmation(const QString& text);    // "Confirm", Yes and No; true only for Yes
