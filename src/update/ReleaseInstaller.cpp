/*
 * Installs release files that are already staged in the program folder, using the install journal
 * so an interrupted move can be finished or undone later. install first checks that no earlier
 * journal remains. It then builds the plan from the held entries while checking the folder for
 * conflicts, and syncs the staged data and writes the journal before anything moves. Next it
 * creates the new folders, sets each old file aside and renames each staged file over its name;
 * any failure rolls everything back. finish completes the install, and if it fails the journal
 * stays for finishInterruptedInstall on the next start.
 */
#include "ReleaseInstaller.h"

#include "InstallFiles.h"
#include "InstallJournal.h"
#include "ReleaseEntryNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;
using namespace InstallFiles;
using namespace InstallJournal;

// The folder is made absolute and ends in a slash, so relative names are appended to it directly.
ReleaseInstaller::ReleaseInstaller(const QString& programFolder, const QString& executableName,
                                   const QString& backupName, const QString& versionFileName)
    : m_folder(QDir(programFolder).absolutePath() + u'/'), m_executableName(executableName),
      m_backupName(backupName), m_versionFileName(versionFileName)
{
}

ReleaseInstaller::~ReleaseInstaller()
{
    // An install the journal records keeps its old files under the staging folder.
    if (!QFileInfo::exists(m_folder + journalFileName()))
        removeStaging();
}

QString ReleaseInstaller::stagingFolderName()
{
    return QStringLiteral("update.staging");
}

QString ReleaseInstaller::journalFileName()
{
    return QStringLiteral("update.journal");
}

void ReleaseInstaller::removeStaging()
{
    removeStagingFolder(m_folder);
}

QStringList ReleaseInstaller::stagedFiles() const
{
    QStringList out;
    for (const Entry& e : m_entries) {
        if (!e.directory)
            out << e.path;
    }
    return out;
}

void ReleaseInstaller::install(const QString& versionText)
{
    // Removes the staging folder, then throws. It is used only while no file has moved, so the
    // message says nothing changed.
    auto refuse = [this](const QString& why) {
        removeStaging();
        throw AppError(
            QStringLiteral("A atualização não pôde ser instalada; nenhum arquivo foi alterado: %1").arg(why));
    };
    // An earlier journal must be settled by finishInterruptedInstall first. This throw leaves its
    // files and staging folder untouched.
    if (QFileInfo::exists(m_folder + journalFileName()))
        throw AppError(
            QStringLiteral("uma instalação anterior não foi concluída (%1)").arg(journalFileName()));

    // The plan, checked against the folder before anything moves.
    Journal journal;
    journal.executable = m_executableName;
    journal.backup = m_backupName;
    journal.versionFile = m_versionFileName;
    journal.version = versionText;
    FolderTree tree;
    // Walks the folders of `relative` from the top; those seen for the first time that do not exist
    // yet are the deepest ones, created by the install.
    auto planFolders = [&](const QString& relative) {
        if (relative.isEmpty())
            return;
        int node = 0;
        int created = 0;
        qsizetype from = 0;
        // The loop runs up to and including size, so the last component, after the final slash, is
        // visited too.
        while (from <= relative.size()) {
            qsizetype slash = relative.indexOf(u'/', from);
            if (slash < 0)
                slash = relative.size();
            const auto [id, fresh] = tree.child(node, relative.mid(from, slash - from));
            node = id;
            if (fresh) {
                const QString f = relative.left(slash);
                std::error_code ec;
                const fs::file_status st = fs::symlink_status(toFs(m_folder + f), ec);
                // symlink_status does not follow links, so a link where a folder is needed is
                // refused like a file.
                if (fs::exists(st) && !fs::is_directory(st))
                    refuse(QStringLiteral(
                               "já existe um arquivo chamado %1 onde a atualização precisa de uma pasta")
                               .arg(shownEntryName(f)));
                if (!fs::exists(st))
                    ++created;
            }
            from = slash + 1;
        }
        if (created > 0)
            journal.folders.push_back({relative, created});
    };
    for (const Entry& entry : m_entries) {
        if (entry.directory) {
            planFolders(entry.path);
            continue;
        }
        const qsizetype slash = entry.path.lastIndexOf(u'/');
        planFolders(slash < 0 ? QString() : entry.path.left(slash));
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(toFs(m_folder + entry.path), ec);
        if (fs::is_directory(st))
            refuse(QStringLiteral("existe uma pasta chamada %1 onde a atualização traz um arquivo")
                       .arg(shownEntryName(entry.path)));
        // Anything at the name counts as existing and is set aside, so an undo restores it. Size
        // and CRC let a later start recognise the placed file.
        journal.files.push_back({entry.path, fs::exists(st), true, entry.size, entry.crc});
    }

    try {
        // Staged data must reach the disk before the journal can send a later start to finish with
        // it. If either step fails, nothing has moved, so the journal is removed and the install
        // refused.
        InstallPlatform::syncStagedData(m_folder);
        writeJournal(m_folder, journal);
    } catch (const std::exception& error) {
        removeJournal(m_folder); // written but not made durable: nothing has moved yet
        refuse(errorText(error));
    }
    bool placedAny = false;
    try {
        faultPoint(QStringLiteral("journal"));
        for (const Journal::Folders& f : journal.folders) {
            // Parents are created first, from ancestor count-1 down to 0, and each gets 0755
            // whatever the umask.
            for (int k = f.count - 1; k >= 0; --k) {
                const QString relative = ancestor(f.path, k);
                std::error_code ec;
                fs::create_directory(toFs(m_folder + relative), ec);
                if (!ec)
                    fs::permissions(toFs(m_folder + relative), fs::perms(0755), fs::perm_options::replace,
                                    ec);
                if (ec)
                    throw AppError(QStringLiteral("não foi possível criar a pasta %1: %2")
                                       .arg(shownEntryName(relative), fsErrorText(ec)));
            }
        }
        // Files are placed in journal order, and rollBack walks them backwards.
        for (size_t i = 0; i < journal.files.size(); ++i) {
            const Journal::File& f = journal.files[i];
            const fs::path target = toFs(m_folder + f.path);
            if (f.existed) {
                // The old file leaves its name only after the journal lists it. Its copy under the
                // old branch is what an undo restores.
                setAside(target, oldPath(m_folder, f.path),
                         f.path.compare(m_executableName, fileNameCase()) == 0);
                faultPoint(QStringLiteral("aside %1").arg(i));
            }
            // Replaces the old name in one step: the name is never empty.
            renameOrThrow(newPath(m_folder, f.path), target);
            // Chooses between the "nothing changed" and "restored" messages below.
            placedAny = true;
            faultPoint(QStringLiteral("placed %1").arg(i));
        }
    } catch (const std::exception& error) {
        const QString reason = errorText(error);
        // With lost files, the journal and staging folder stay, so the old copies survive and the
        // next start retries the undo.
        const QStringList lost = rollBack(m_folder, journal);
        if (!lost.isEmpty())
            throw AppError(QStringLiteral("A atualização não pôde ser instalada (%1) e %2.")
                               .arg(reason, lostFilesMessage(m_folder, lost)));
        // Staging goes before the journal, as in finishInterruptedInstall.
        removeStaging();
        removeJournal(m_folder);
        if (!placedAny)
            throw AppError(
                QStringLiteral("A atualização não pôde ser instalada; nenhum arquivo foi alterado: %1")
                    .arg(reason));
        throw AppError(
            QStringLiteral(
                "A atualização não pôde ser instalada e os arquivos anteriores foram restaurados: %1")
                .arg(reason));
    }
    // Every file has left staging, so no entry is left to list.
    m_entries.clear();
    try {
        // A failure here leaves the journal in place. All files already read as placed, so the
        // next start runs finish again.
        finish(m_folder, journal);
    } catch (const std::exception& error) {
        throw AppError(QStringLiteral("A atualização foi copiada, mas não pôde ser concluída (%1); ela será "
                                      "concluída na próxima abertura do programa.")
                           .arg(errorText(error)));
    }
}
