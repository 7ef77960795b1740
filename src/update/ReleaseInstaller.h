#pragma once

#include "app/Errors.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A release archive that must not be installed: damaged, incomplete, unsigned, or naming a place
// outside the program folder. The message says why.
class ReleaseRefused : public AppError
{
public:
    using AppError::AppError;
};

// The relative path ("lib/a.dll") an archive entry name stands for, with "\" read as "/"; nothing
// when the name could leave the folder it is unpacked into (absolute names, drive letters, "..")
// or is otherwise unusable. *problem receives the reason.
std::optional<QString> releaseEntryPath(const QString& entryName, QString* problem = nullptr);

// Installs a release archive into the program folder in two phases. stage() reads the whole archive
// once, checking its consistency, every entry's name and every entry's CRC, and unpacks it into a
// staging folder beside the program; nothing in the program folder changes. install() then sets
// the running executable aside under the backup name and moves the staged files into place; when
// a step fails, every move is undone before the error leaves. The staging folder is removed when
// the installer is destroyed.
class ReleaseInstaller
{
public:
    ReleaseInstaller(const QString& programFolder, const QString& executableName, const QString& backupName);
    ~ReleaseInstaller();
    ReleaseInstaller(const ReleaseInstaller&) = delete;
    ReleaseInstaller& operator=(const ReleaseInstaller&) = delete;

    static QString stagingFolderName();

    void stage(const QString& archivePath); // throws ReleaseRefused
    void install();                         // throws AppError, after putting everything back
    QStringList stagedFiles() const;        // relative paths, in the archive's order

private:
    struct Entry
    {
        QString path;
        bool directory = false;
    };
    QString stagedPath(const QString& relative) const;
    void removeStaging();

    QString m_folder;
    QString m_executableName;
    QString m_backupName;
    std::vector<Entry> m_entries;
};
