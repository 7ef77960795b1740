#include "WebView.h"

#include "WebPane.h"

#include <QContextMenuEvent>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>

WebView::WebView(WebPane* pane, QWidget* parent) : QWebEngineView(parent), m_pane(pane)
{
    const auto bind = [this](const QList<QKeySequence>& keys, auto slot) {
        for (const QKeySequence& key : keys) {
            auto* shortcut = new QShortcut(key, this);
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, slot);
        }
    };
    // Ctrl and the + of the main keyboard (with or without Shift) or of the numeric keypad.
    bind({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal)},
         [this] { m_pane->zoomIn(); });
    bind({QKeySequence(Qt::CTRL | Qt::Key_Minus), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Minus),
          QKeySequence(Qt::CTRL | Qt::Key_Underscore)},
         [this] { m_pane->zoomOut(); });
    bind({QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { m_pane->resetZoom(); });
    bind({QKeySequence(Qt::Key_F5)}, [this] { triggerPageAction(QWebEnginePage::Reload); });
    bind({QKeySequence(Qt::CTRL | Qt::Key_F5), QKeySequence(Qt::SHIFT | Qt::Key_F5)},
         [this] { triggerPageAction(QWebEnginePage::ReloadAndBypassCache); });
}

void WebView::contextMenuEvent(QContextMenuEvent* event)
{
    // The engine's own menu (with the page's actions named in Portuguese and without the
    // developer's entries), minus separators left at either end or doubled by hidden entries.
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* previous = nullptr;
    for (QAction* action : menu->actions()) {
        if (!action->isVisible())
            continue;
        if (action->isSeparator() && (!previous || previous->isSeparator()))
            action->setVisible(false);
        else
            previous = action;
    }
    if (previous && previous->isSeparator())
        previous->setVisible(false);
    m_pane->addSitePermissionsEntry(menu);
    menu->popup(event->globalPos());
}
