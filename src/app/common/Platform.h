#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

// What differs between Windows and the other systems the program runs on. CMake builds one of
// Platform_win.cpp and Platform_unix.cpp; nothing else in the program asks which system it is on.

// The OS user's own settings, "Software\Quimbelo" (the remembered e-mail, the web view's zoom per
// attendant): the registry under HKEY_CURRENT_USER on Windows, the user's configuration folder
// elsewhere. Opened without creating anything until a value is written.
std::unique_ptr<QSettings> openUserSettings();

// The ODBC driver [database] odbc_driver names for SQL Server when the settings name none.
QString defaultSqlServerOdbcDriver();

// Pushes what the system holds for an open file descriptor onto the disk.
bool syncFileHandle(int fd);
// Makes renames and new entries in `folder` durable; false when the system refused.
bool syncFolderEntries(const QString& folder);

// Which file a path names: where an open file can be deleted or renamed under the program, the
// device and inode; elsewhere only that it exists. Empty when the file cannot be found.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode;
    }
};
std::optional<FileIdentity> fileIdentity(const QByteArray& encodedPath);

// Whether Qt's SQLite driver can be the very library the program links (the system's shared one),
// so that both may work on one file in one process.
bool sqliteDriverMayShareOurLibrary();

// Whether the program runs as the system's administrator account (root).
bool runningAsRoot();
