#pragma once

#include "WebNotifications.h"

#include <QHash>
#include <QtGlobal>

// The freedesktop notification service on the session bus (org.freedesktop.Notifications).
class FreedesktopNotificationPresenter : public NotificationPresenter
{
    Q_OBJECT
public:
    explicit FreedesktopNotificationPresenter(QObject* parent = nullptr);

    void present(int id, const DesktopNotice& notice) override;
    void withdraw(int id) override;

    static bool serviceAvailable();

private slots:
    void onActionInvoked(uint serviceId, const QString& action);
    void onClosed(uint serviceId, uint reason);

private:
    bool bodyIsMarkup();

    QHash<uint, int> m_ours; // the service's id -> ours
    int m_markup = -1;       // unknown until the first notification
};
