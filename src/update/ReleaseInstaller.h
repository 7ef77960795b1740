#pragma once

#include "app/common/Errors.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// A release archive that must not be installed: damaged, incomplete, unsigned, too large, or naming
// a place outside the program folder or one the program keeps for itself. The message says why.
class ReleaseRefused : public AppError
{
public:
    using AppError::AppError;
};

// What a release may hold at most.
struct ReleaseLimits
{
    qint64 maxUnpackedBytes = 1024LL * 1024 * 1024; // all entries together, inflated
    qint64 maxEntries = 100000;
};

// Installs a release archive into the program folder.
//
// stage() reads the whole archive once, checking its consistency, every entry's name, declared and
// actual size and CRC, and unpacks it into a staging folder beside the program; nothing in the
// program folder changes. install() then moves the staged files into place under an on-disk
// journal: the journal is synced before the first move, old files are kept (as hard links where
// the file system allows) until the new release is whole, and every file name holds either its old
// or its new file at every instant. The version text is written to the version file once every
// file is in place. When a step fails, the moves are undone before the error leaves; when the
// process dies, finishInterruptedInstall() at the next start completes or undoes the install.
class ReleaseInstaller
{
public:
    ReleaseInstaller(const QString& programFolder, const QString& executableName, const QString& backupName,
                     const QString& versionFileName);
    ~ReleaseInstaller(); // removes the staging folder unless an install is recorded in the journal
    ReleaseInstaller(const ReleaseInstaller&) = delete;
    ReleaseInstaller& operator=(const ReleaseInstaller&) = delete;

    static QString stagingFolderName(); // "update.staging"
    static QString journalFileName();   // "update.journal"

    // Relative paths (files or folders) a release may not carry; compared without regard to case.
    void setReservedNames(const QStringList& names) { m_reserved = names; }
    void setLimits(const ReleaseLimits& limits) { m_limits = limits; }

    void stage(const QString& archivePath); // throws ReleaseRefused, staging already removed
    // Throws AppError after putting everything back; when some file could not be put back the
    // message names it and the staging folder keeps its old copy.
    void install(const QString& versionText);
    QStringList stagedFiles() const; // relative paths, in the archive's order

    // Tests stop an install at a named point ("journal", "aside 3", "placed 3", "version",
    // "backup", "staging") by throwing from this hook.
    using FaultHook = std::function<void(const QString& point)>;
    static void setFaultHook(FaultHook hook);

private:
    struct Entry
    {
        QString path;
        bool directory = false;
        quint64 size = 0; // as unpacked
        quint32 crc = 0;  // CRC-32 of the unpacked bytes
    };
    void stageArchive(const QString& archivePath);
    void removeStaging();

    QString m_folder;
    QString m_executableName;
    QString m_backupName;
    QString m_versionFileName;
    QStringList m_reserved;
    ReleaseLimits m_limits;
    std::vector<Entry> m_entries;
};

// At start-up, before anything else uses the program folder: finishes an install that was
// interrupted after every file was in place, or undoes one that was interrupted earlier, so that
// the folder holds the whole old or the whole new release and the version file says which. Returns
// an empty text, or the reason the folder could not be made whole (naming the files).
QString finishInterruptedInstall(const QString& programFolder);
