#pragma once

// The install journal: what an install is about to do, written down before its first move, and
// what reads it back to finish or undo an install. Private to src/update.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace InstallJournal {

// What an install is about to do, written down before the first move. Whether each step has
// happened is read from the folder itself: a staged file that is gone and whose name holds the new
// bytes has been placed, and an old file is kept under the staging folder's "old" branch until the
// install is over.
struct Journal
{
    struct File
    {
        QString path;
        bool existed = false; // an old file of that name was there when the install began
        bool checked = false; // size and CRC known, so that a placed file can be recognised
        quint64 size = 0;
        quint32 crc = 0;
    };
    // The `count` deepest folders of `path` (itself included) were created by the install. One
    // line per chain keeps the journal in proportion to the names' lengths, whatever their depth.
    struct Folders
    {
        QString path;
        int count = 1;
    };
    QString executable;
    QString backup;
    QString versionFile;
    QString version;
    std::vector<Folders> folders; // parents first
    std::vector<File> files;
};

void writeJournal(const QString& folder, const Journal& journal);
// Nothing when there is no journal; a journal that cannot be read whole is an error.
std::optional<Journal> readJournal(const QString& folder);
void removeJournal(const QString& folder);

// Puts every old file back and removes what the install added. A file that was placed first goes
// back under the staging folder's "new" branch, so that an undo that is itself interrupted leaves
// the folder in a state the next undo reads correctly. A name that still holds its old file needs
// nothing. Returns the files that could not be put back (their old copies, when there are any,
// stay under the staging folder).
QStringList rollBack(const QString& folder, const Journal& journal);

// Every file is in place: record the version, keep the replaced executable under the backup name,
// clean up. Each step may run again after an interruption.
void finish(const QString& folder, const Journal& journal);

// The end of a message about files an undo could not put back: their names, and where their old
// copies are, if any are left.
QString lostFilesMessage(const QString& folder, const QStringList& lost);

} // namespace InstallJournal
