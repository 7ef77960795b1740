/*
 * Writes an install's plan to a line-based journal in the program folder, reads it back with
 * strict checks, and on a later start either completes or undoes the install it describes. The
 * journal stores no progress: isPlaced works out each file's state from the folder. A staged copy
 * that is still present means the file is not placed, and for version 2 entries the name must also
 * hold the recorded size and CRC-32. finishInterruptedInstall finishes only when every file is
 * placed and otherwise calls rollBack, and both can be run again after an interruption. On the
 * paths that end the install, the journal is removed last, so while it exists the next start makes
 * the same decision again.
 */
#include "InstallJournal.h"

#include "IniFile.h"
#include "InstallFiles.h"
#include "ReleaseEntryNames.h"
#include "ReleaseInstaller.h"
#include "app/common/Platform.h"
#include "app/common/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;
using namespace InstallFiles;

namespace InstallJournal {

namespace {

// Version 1 journals (written by earlier releases, which may be the running program when an install
// it began is finished by the next one) name every created folder and carry no checksums.
const QString kJournalHeaderV1 = QStringLiteral("quimbelo-install 1");
// writeJournal always writes this header. readJournal accepts it or the version 1 header as the
// first line and treats anything else as damage.
const QString kJournalHeader = QStringLiteral("quimbelo-install 2");

// Counts the components of a relative path: "a/b/c" holds two slashes, so 3. No Folders count can
// truthfully be larger than this.
int depthOf(const QString& path)
{
    return int(path.count(u'/')) + 1;
}

// Table-driven CRC-32 over the bytes. Inverting on entry and on exit lets a running sum be fed in
// chunks starting from 0, as holdsBytes does. The table is built once, on the first call.
quint32 crcUpdate(quint32 crc, const char* data, qint64 size)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (qint64 i = 0; i < size; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// Whether the file at `path` holds exactly `size` bytes with CRC-32 `crc`.
bool holdsBytes(const QString& path, quint64 size, quint32 crc)
{
    QFile file(path);
    // The size is checked first, so a missing, non-regular or wrong-length file fails without
    // being read.
    if (!QFileInfo(path).isFile() || quint64(QFileInfo(path).size()) != size ||
        !file.open(QIODevice::ReadOnly))
        return false;
    // Only the first n bytes of each read are summed, so the buffer needs no initial contents.
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    quint32 sum = 0;
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        // A read error counts as not holding the bytes, so the file is taken as not placed.
        if (n < 0)
            return false;
        if (n == 0)
            break;
        sum = crcUpdate(sum, buffer.constData(), n);
    }
    return sum == crc;
}

// Whether two names hold the same bytes (the same file, or two equal copies).
bool sameBytes(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    // Two names of one file match without reading. When the check itself fails it sets ec and
    // returns false, and the contents are compared instead.
    if (fs::equivalent(a, b, ec))
        return true;
    QFile fa(fromFs(a));
    QFile fb(fromFs(b));
    // Equal sizes are required before the block loop, so both files reach their end together.
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 16) != fb.read(1 << 16))
            return false;
    }
    return true;
}

// Whether the journal's new file has been placed under its name. Journals without checksums take a
// staged file that is gone for a placed one, as the releases that wrote them did.
bool isPlaced(const QString& folder, const Journal::File& f)
{
    // A staged copy still under the new name means the file never moved, or rollBack moved it
    // back, whatever the name holds now.
    if (present(newPath(folder, f.path)))
        return false;
    if (!f.checked)
        return true;
    // A missing name, or one still holding the old bytes, fails here. So a file set aside but not
    // yet replaced reads as not placed.
    return holdsBytes(folder + f.path, f.size, f.crc);
}

// Makes a rename or a new directory entry in `folder` durable.
void syncFolder(const QString& folder)
{
    syncFolderEntries(folder);
}

} // namespace

// One line per field, header first and "end" last. readJournal refuses a journal without the end
// line, so a cut-off write is noticed. The path is the last field on folders and file lines
// because the reader takes everything after its tab as the name. Throws AppError with the writer's
// text when writing fails.
void writeJournal(const QString& folder, const Journal& journal)
{
    QString text = kJournalHeader + u'\n';
    text += QStringLiteral("executable\t") + journal.executable + u'\n';
    text += QStringLiteral("backup\t") + journal.backup + u'\n';
    text += QStringLiteral("versionfile\t") + journal.versionFile + u'\n';
    text += QStringLiteral("version\t") + journal.version + u'\n';
    for (const Journal::Folders& f : journal.folders)
        text += QStringLiteral("folders\t%1\t").arg(f.count) + f.path + u'\n';
    for (const Journal::File& f : journal.files)
        text += QStringLiteral("file\t%1\t%2\t%3\t").arg(f.existed ? 1 : 0).arg(f.size).arg(f.crc) + f.path +
                u'\n';
    text += QStringLiteral("end\n");
    const QString problem = writeWholeFile(folder + ReleaseInstaller::journalFileName(), text.toUtf8());
    if (!problem.isEmpty())
        throw AppError(problem);
}

std::optional<Journal> readJournal(const QString& folder)
{
    QFile file(folder + ReleaseInstaller::journalFileName());
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(
            QStringLiteral("não foi possível ler %1: %2").arg(file.fileName(), file.errorString()));
    // The newline after "end" leaves an empty last piece. The loop below stops at "end" and never
    // reaches it.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    Journal journal;
    bool complete = false;
    bool sound = true;
    const bool v1 = lines.value(0) == kJournalHeaderV1;
    if (!v1 && lines.value(0) != kJournalHeader)
        throw AppError(QStringLiteral("%1 está danificado").arg(file.fileName()));
    // Lines after the first "end", and lines of an unknown kind, are skipped.
    for (qsizetype i = 1; i < lines.size() && !complete; ++i) {
        const QString& line = lines.at(i);
        // kind is the text before the first tab, and rest is everything after it, tabs included.
        const QString kind = line.section(u'\t', 0, 0);
        const QString rest = line.section(u'\t', 1);
        if (kind == QLatin1String("executable")) {
            journal.executable = rest;
        } else if (kind == QLatin1String("backup")) {
            journal.backup = rest;
        } else if (kind == QLatin1String("versionfile")) {
            journal.versionFile = rest;
        } else if (kind == QLatin1String("version")) {
            journal.version = rest;
        } else if (kind == QLatin1String("folder") && v1) {
            journal.folders.push_back({rest, 1});
        } else if (kind == QLatin1String("folders") && !v1) {
            bool ok = false;
            const int count = rest.section(u'\t', 0, 0).toInt(&ok);
            const QString path = rest.section(u'\t', 1);
            // Example: "folders", 2, "a/b/c" passes because 2 is at most 3. A count of 0 or 4, or
            // one that is not a number, marks the whole journal as damaged.
            sound = sound && ok && count >= 1 && count <= depthOf(path);
            journal.folders.push_back({path, count});
        } else if (kind == QLatin1String("file") && v1) {
            // Version 1 file lines carry only the existed flag and the path. With checked false,
            // isPlaced relies on the staged copy being gone.
            journal.files.push_back(
                {rest.section(u'\t', 1), rest.section(u'\t', 0, 0) == QLatin1String("1"), false, 0, 0});
        } else if (kind == QLatin1String("file")) {
            bool sizeOk = false;
            bool crcOk = false;
            Journal::File f;
            f.existed = rest.section(u'\t', 0, 0) == QLatin1String("1");
            // Both numbers are decimal, as writeJournal wrote them with arg.
            f.size = rest.section(u'\t', 1, 1).toULongLong(&sizeOk);
            f.crc = rest.section(u'\t', 2, 2).toUInt(&crcOk);
            f.path = rest.section(u'\t', 3);
            f.checked = true;
            sound = sound && sizeOk && crcOk;
            journal.files.push_back(f);
        } else if (kind == QLatin1String("end")) {
            complete = true;
        }
    }
    // A missing end line, executable name or version file name is reported as incomplete rather
    // than damaged.
    if (!complete || journal.executable.isEmpty() || journal.versionFile.isEmpty())
        throw AppError(QStringLiteral("%1 está incompleto").arg(file.fileName()));
    if (!sound)
        throw AppError(QStringLiteral("%1 está danificado").arg(file.fileName()));
    // Every name stays inside the program folder, whoever wrote the file.
    auto check = [&file](const QString& name) {
        // A name passes only when it is already in the form releaseEntryPath returns. "lib\a.dll"
        // becomes "lib/a.dll" and is refused, and a refused name yields nothing, which never
        // equals it.
        if (releaseEntryPath(name) != name)
            throw AppError(
                QStringLiteral("%1 está danificado (%2)").arg(file.fileName(), shownEntryName(name)));
    };
    for (const Journal::Folders& f : journal.folders)
        check(f.path);
    for (const Journal::File& f : journal.files)
        check(f.path);
    check(journal.executable);
    check(journal.versionFile);
    // An empty backup means the replaced executable is not kept, so there is nothing to check.
    if (!journal.backup.isEmpty())
        check(journal.backup);
    return journal;
}

void removeJournal(const QString& folder)
{
    // The removal's result is not checked. Syncing the folder makes the removal durable.
    QFile::remove(folder + ReleaseInstaller::journalFileName());
    syncFolder(folder);
}

// Files are undone in the reverse of the order install places them. Each failure is added to lost
// and the next file still runs.
QStringList rollBack(const QString& folder, const Journal& journal)
{
    QStringList lost;
    int step = 0;
    for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it, ++step) {
        const fs::path target = toFs(folder + it->path);
        const fs::path staged = newPath(folder, it->path);
        const fs::path aside = oldPath(folder, it->path);
        // The comparison uses the system's letter-case rule. The flag lets setAside move a running
        // program's file where it can only be renamed.
        const bool executable = it->path.compare(journal.executable, fileNameCase()) == 0;
        auto fail = [&lost, &it](const QString& why) {
            lost << it->path + QStringLiteral(" (") + why + u')';
        };
        try {
            // Whether the name holds the new file, which must leave it.
            const bool placed = isPlaced(folder, *it) && present(target);
            if (it->existed) {
                if (present(aside)) {
                    // Moving the new file back to its staged name makes any rerun read it as not
                    // placed.
                    if (placed)
                        setAside(target, staged, executable); // the new file leaves; its name stays taken
                    // Replaces the new file in one step (nothing happens when both names are the
                    // same old file).
                    std::error_code ec;
                    fs::rename(aside, target, ec);
                    // A name that could not be replaced but holds the old bytes is whole.
                    if (ec && !sameBytes(aside, target))
                        fail(fsErrorText(ec));
                } else if (std::error_code ec;
                           placed || !present(target) || fs::equivalent(target, staged, ec)) {
                    fail(QStringLiteral("a cópia anterior não existe mais"));
                }
            } else if (placed) {
                std::error_code ec;
                // The staging branch may be gone. An error creating it is ignored because the
                // rename then reports the failure.
                fs::create_directories(staged.parent_path(), ec);
                ec.clear();
                fs::rename(target, staged, ec);
                if (ec)
                    fail(fsErrorText(ec));
            }
        } catch (const std::exception& error) {
            fail(errorText(error));
        }
        faultPoint(QStringLiteral("undo %1").arg(step));
    }
    // Chains are undone in the reverse of their recorded order, so children go before parents.
    // Within a chain, k rises from 0, the reverse of install, which creates each chain from k =
    // count-1 down.
    for (auto it = journal.folders.crbegin(); it != journal.folders.crend(); ++it) {
        for (int k = 0; k < it->count; ++k) {
            std::error_code ec;
            fs::remove(toFs(folder + ancestor(it->path, k)),
                       ec); // only when empty; something of the user's stays
        }
    }
    syncFolder(folder);
    return lost;
}

// Every step can be repeated: the version is written again, the backup rename runs only while the
// old executable is still aside, and the journal goes last. After an interruption the files still
// read as placed, so the next start runs finish again.
void finish(const QString& folder, const Journal& journal)
{
    IniFile(folder + journal.versionFile)
        .WriteString(QStringLiteral("version"), QStringLiteral("number"), journal.version);
    faultPoint(QStringLiteral("version"));
    const fs::path oldExecutable = oldPath(folder, journal.executable);
    // With no backup name, the old executable stays under the staging folder and is deleted with
    // it.
    if (!journal.backup.isEmpty() && present(oldExecutable))
        renameOrThrow(oldExecutable, toFs(folder + journal.backup));
    faultPoint(QStringLiteral("backup"));
    removeStagingFolder(folder);
    faultPoint(QStringLiteral("staging"));
    removeJournal(folder);
}

QString lostFilesMessage(const QString& folder, const QStringList& lost)
{
    constexpr qsizetype shown = 20;
    // Example: 25 names show the first 20, followed by " e mais 5".
    QString names = lost.mid(0, shown).join(QStringLiteral(", "));
    if (lost.size() > shown)
        names += QStringLiteral(" e mais %1").arg(lost.size() - shown);
    QString text = QStringLiteral("estes arquivos não puderam ser restaurados: %1.").arg(names);
    const QString old = stagingRoot(folder) + QStringLiteral("old");
    if (QFileInfo::exists(old))
        text += QStringLiteral(" As cópias anteriores que restaram estão em %1").arg(old);
    else
        text += QStringLiteral(" Não restou cópia anterior deles: reinstale o programa para repará-los");
    return text;
}

} // namespace InstallJournal

QString finishInterruptedInstall(const QString& programFolder)
{
    using namespace InstallJournal;
    // The trailing slash lets each relative name be appended directly.
    const QString folder = QDir(programFolder).absolutePath() + u'/';
    try {
        const std::optional<Journal> journal = readJournal(folder);
        if (!journal) {
            // No install under way: a staging folder is what a run stopped while unpacking left.
            removeStagingFolder(folder);
            return QString();
        }
        // Finished only when every new file is proven in place; otherwise undone.
        bool whole = true;
        for (const Journal::File& f : journal->files) {
            // A single unplaced file sends the whole install to rollBack.
            if (!isPlaced(folder, f)) {
                whole = false;
                break;
            }
        }
        if (whole) {
            finish(folder, *journal);
            return QString();
        }
        const QStringList lost = rollBack(folder, *journal);
        // With lost files, the journal and staging folder stay, keeping the old copies and letting
        // the next start retry the undo.
        if (!lost.isEmpty())
            return QStringLiteral("A atualização interrompida não pôde ser concluída nem desfeita; o "
                                  "número de versão anterior foi mantido, e %1.")
                .arg(lostFilesMessage(folder, lost));
        // Staging goes before the journal, so an interruption between the two still leaves a
        // journal for the next start.
        removeStagingFolder(folder);
        removeJournal(folder);
        return QString();
    } catch (const std::exception& error) {
        // Any exception, a damaged journal among them, becomes a message, and the files are left
        // as they are.
        return QStringLiteral("A atualização interrompida não pôde ser concluída: %1").arg(errorText(error));
    }
}
