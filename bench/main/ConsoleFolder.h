#pragma once

#include "app/common/AppInfo.h"
#include "app/data/SqliteSetup.h"
#include "app/settings/Settings.h"
#include "app/uDM.h" // RunningProgram moves its data module
#include "main/uMain.h"
#include "program/StartUp.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QUrl>

// A program folder the console starts from, as the start-up benchmark and the screenshots make it:
// its database with one administrator, and a local page in place of the web application.
namespace bench {

inline QString consoleDatabase(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("Quimbelo.db"));
}

inline QUrl startPage(const QString& folder)
{
    return QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("start.html")));
}

// Writes the folder's database from the schema with one administrator in it, and the start page;
// returns the administrator's id.
inline qint64 prepareConsoleFolder(const QString& folder, const QString& name, const QString& email,
                                   const QString& password, const QString& sector, const QByteArray& page)
{
    const QString file = consoleDatabase(folder);
    createSqliteSchema(file);
    AttendantRecord administrator;
    administrator.name = name;
    administrator.email = email;
    administrator.password = password;
    administrator.type = QStringLiteral("A");
    administrator.sector = sector;
    const qint64 id = addAttendant(file, administrator);
    QFile start(QDir(folder).filePath(QStringLiteral("start.html")));
    if (start.open(QIODevice::WriteOnly))
        start.write(page);
    return id;
}

// The console started as the program starts it, from `folder` and on its start page, with its main
// window shown.
inline RunningProgram startConsole(const QString& folder)
{
    setProgramFolderOverride(folder);
    AppSettings settings = AppSettings::loadDefault();
    settings.webStartPage = startPage(folder);
    RunningProgram program = startProgram(settings);
    program.mainWindow->show();
    return program;
}

} // namespace bench
