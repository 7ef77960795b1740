/*
 * Sets up the main window's keyboard access. installMainKeyboard adds one window-wide QAction per
 * mainShortcuts entry, each of which clicks its picture, and puts the key into that picture's
 * tooltip. It also adds the F6 action, which runs moveFocusBetweenMenuAndPage, and takes focus
 * away from Pagina's tab strip. It reads the window's pictures, pnMenu and Pagina, so those must
 * exist before it runs.
 */
#include "MainKeyboard.h"

#include "PictureButton.h"
#include "uMain.h"

#include <QAction>
#include <QApplication>
#include <QTabBar>
#include <QTabWidget>

namespace {

bool canTakeFocus(const QWidget* widget)
{
    // Tab reaches a widget only when it is visible, enabled and its focus policy includes
    // TabFocus.
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

// The first widget inside `area` that Tab would reach.
QWidget* firstFocusableIn(QWidget* area)
{
    // Walks the focus chain from just after area until it wraps back to area. It returns the first
    // descendant that can take focus, or null when there is none.
    for (QWidget* next = area->nextInFocusChain(); next && next != area; next = next->nextInFocusChain()) {
        if (area->isAncestorOf(next) && canTakeFocus(next))
            return next;
    }
    return nullptr;
}

} // namespace

QList<MainShortcut> mainShortcuts(const TFMain* window)
{
    return {
        {window->imgUser, QKeySequence(Qt::ALT | Qt::Key_M), QStringLiteral("Mostrar ou esconder o menu")},
        {window->imgSenha, QKeySequence(Qt::ALT | Qt::Key_S), QStringLiteral("Trocar Senha")},
        {window->imgLog, QKeySequence(Qt::ALT | Qt::Key_L), QStringLiteral("Log do Sistema")},
        {window->imgUsers, QKeySequence(Qt::ALT | Qt::Key_U), QStringLiteral("Lista de Usuários")},
        {window->imgEquipe, QKeySequence(Qt::ALT | Qt::Key_E), QStringLiteral("Linha do tempo da equipe")},
        {window->btnSair, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q), QStringLiteral("Sair")},
    };
}

void installMainKeyboard(TFMain* window)
{
    for (const MainShortcut& shortcut : mainShortcuts(window)) {
        PictureButton* button = shortcut.button;
        // Bound to the window rather than to the picture, so the key works with the side menu hidden;
        // an entry hidden for this attendant (the administrator's) stays out of reach.
        auto* action = new QAction(window);
        action->setShortcut(shortcut.key);
        action->setShortcutContext(Qt::WindowShortcut);
        window->addAction(action);
        QObject::connect(action, &QAction::triggered, button, [button] {
            // isHidden is true only for a picture hidden itself, not for one inside the hidden
            // side menu, so the keys still work while the menu is hidden.
            if (!button->isHidden() && button->isEnabled())
                button->click();
        });
        // The tooltip reads like "Trocar Senha (Alt+S)", with the key written the platform's way.
        button->setToolTip(shortcut.hint + QStringLiteral(" (") +
                           shortcut.key.toString(QKeySequence::NativeText) + QStringLiteral(")"));
    }

    auto* switchArea = new QAction(window);
    // Both keys run the same step; Shift does not reverse the direction.
    switchArea->setShortcuts({QKeySequence(Qt::Key_F6), QKeySequence(Qt::SHIFT | Qt::Key_F6)});
    switchArea->setShortcutContext(Qt::WindowShortcut);
    window->addAction(switchArea);
    QObject::connect(switchArea, &QAction::triggered, window,
                     [window] { moveFocusBetweenMenuAndPage(window); });

    // The strip shows the current view's tab alone and offers no choice: nothing to stop at.
    window->Pagina->setFocusPolicy(Qt::NoFocus);
    window->Pagina->tabBar()->setFocusPolicy(Qt::NoFocus);
}

void moveFocusBetweenMenuAndPage(TFMain* window)
{
    const QWidget* focus = QApplication::focusWidget();
    // Focus inside the page goes to the menu. Anything else, including no focus at all, goes into
    // the page.
    if (focus && window->Pagina->isAncestorOf(focus)) {
        QWidget* target = window->pnMenu->isVisible() ? firstFocusableIn(window->pnMenu) : nullptr;
        (target ? target : window->imgUser)->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    // When the page shown has nothing that can take focus, the focus stays where it is.
    if (QWidget* target = firstFocusableIn(window->Pagina->currentWidget()))
        target->setFocus(Qt::ShortcutFocusReason);
}
