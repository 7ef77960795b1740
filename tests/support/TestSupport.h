#pragma once

#include "app/settings/Settings.h"

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>

#include <functional>

// A real SQLite database file made from the project's schema, in a folder of its own.
class TestDatabase
{
public:
    TestDatabase();
    ~TestDatabase();

    QString folder() const { return m_dir.path(); }
    QString file() const { return m_file; }
    DatabaseSettings settings() const;

    qint64 addAttendant(const QString& name, const QString& email, const QString& password,
                        const QString& type = QStringLiteral("U"),
                        const QString& status = QStringLiteral("OFF"), const QString& sector = QString());

    // Reads and writes through a connection of its own, as another console would.
    QList<QVariantList> rows(const QString& sql, const QVariantList& values = {}) const;
    QVariant scalar(const QString& sql, const QVariantList& values = {}) const;
    void exec(const QString& sql, const QVariantList& values = {}) const;

private:
    QTemporaryDir m_dir;
    QString m_file;
    QString m_connectionName;
};

// Answers modal windows as they appear, recording what each message box said. Message boxes are
// answered from the queue of buttons (Ok, or No, when the queue is empty); other modal windows go
// to the dialog handler, which returns true once it has dealt with one.
class ModalWatcher : public QObject
{
    Q_OBJECT
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        Qt::TextFormat format;
    };

    ModalWatcher();
    void answer(QMessageBox::StandardButton button) { m_answers << button; }
    void setDialogHandler(std::function<bool(QWidget*)> handler) { m_dialogHandler = std::move(handler); }
    const QList<Box>& boxes() const { return m_boxes; }
    QStringList texts() const;
    void clear() { m_boxes.clear(); }

private:
    void poll();

    QTimer m_timer;
    QList<QMessageBox::StandardButton> m_answers;
    QList<Box> m_boxes;
    std::function<bool(QWidget*)> m_dialogHandler;
    QWidget* m_lastDialog = nullptr;
};
