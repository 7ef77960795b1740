#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

class PictureButton;
class QWidget;
class TFMain;

// The main window by keyboard alone: a shortcut for each everyday action, shown in its picture's
// tooltip; F6 (and Shift+F6) moves the focus between the pictures and the page shown, as browsers move
// it between their bars and the page; the one-tab strip under the pages takes no focus, so Tab goes
// from the last picture straight into the page.
//
// The shortcuts are Alt plus a letter, and Ctrl+Shift+Q for the log-out: keys the embedded web
// application leaves alone (it uses Ctrl and Ctrl+Alt combinations, and the editing keys stay the
// page's). They work while the window has the focus and no dialog is open over it, also with the side
// menu hidden, and never for an entry the signed-in attendant does not have.
struct MainShortcut
{
    PictureButton* button;
    QKeySequence key;
    QString hint; // what the tooltip says before the key
};

QList<MainShortcut> mainShortcuts(const TFMain* window);
void installMainKeyboard(TFMain* window);

// F6's step: from the page to the pictures (the first side-menu entry shown, or the avatar while the
// menu is hidden), from anywhere else into the page shown.
void moveFocusBetweenMenuAndPage(TFMain* window);
