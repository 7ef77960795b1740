/*
 * Shows a bar telling the attendant that a site's windows were refused, and counts repeated
 * refusals from the same site while the bar stays open. Pressing the allow button hides the bar
 * and emits allowRequested with the last site, leaving others to remember the choice. Closing only
 * hides the bar, and the next refusal starts the count again at one.
 */
#include "WebPopupNotice.h"

#include "WebPermissions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

WebPopupNotice::WebPopupNotice(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PopupNotice"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(255, 243, 205));
    colours.setColor(QPalette::WindowText, QColor(60, 45, 0));
    setPalette(colours);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("PopupNoticeText"));
    // The site's address comes from outside.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    layout->addWidget(m_text, 1);
    m_allow = new QPushButton(QStringLiteral("Permitir pop-ups deste site"), this);
    m_allow->setObjectName(QStringLiteral("AllowPopups"));
    layout->addWidget(m_allow);
    auto* close = new QPushButton(QStringLiteral("Fechar"), this);
    close->setObjectName(QStringLiteral("ClosePopupNotice"));
    layout->addWidget(close);
    connect(m_allow, &QPushButton::clicked, this, [this] {
        hide();
        emit allowRequested(m_origin);
    });
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    hide();
}

QString WebPopupNotice::text(const QUrl& origin, int refused)
{
    const QString site = WebPermissionRules::originKey(origin);
    if (refused <= 1)
        return QStringLiteral("O site %1 tentou abrir uma janela sem um clique seu. A janela foi bloqueada.")
            .arg(site);
    return QStringLiteral("O site %1 tentou abrir %2 janelas sem um clique seu. As janelas foram bloqueadas.")
        .arg(site)
        .arg(refused);
}

void WebPopupNotice::showFor(const QUrl& origin)
{
    const bool sameSite =
        !isHidden() && WebPermissionRules::originKey(origin) == WebPermissionRules::originKey(m_origin);
    m_refused = sameSite ? m_refused + 1 : 1;
    m_origin = origin;
    m_text->setText(text(origin, m_refused));
    // Allowing a site makes sense only for a site with an address.
    m_allow->setVisible(!WebPermissionRules::originKey(origin).isEmpty());
    show();
}
