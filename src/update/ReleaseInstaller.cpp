#include "ReleaseInstaller.h"

#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStorageInfo>

#include <zip.h>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr quint32 kUnixTypeMask = 0170000;
constexpr quint32 kUnixSymlink = 0120000;
constexpr quint32 kUnixDirectory = 0040000;

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kFileNameCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kFileNameCase = Qt::CaseSensitive;
#endif

fs::path toFs(const QString& path)
{
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

struct ZipDeleter
{
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileDeleter
{
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDeleter>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileDeleter>;

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString fromFs(const fs::path& path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
#endif
}

QString fsErrorText(const std::error_code& ec)
{
    return QString::fromLocal8Bit(ec.message().c_str());
}

} // namespace

std::optional<QString> releaseEntryPath(const QString& entryName, QString* problem)
{
    auto refuse = [problem](const QString& why) -> std::optional<QString> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    QString name = entryName;
    name.replace(u'\\', u'/');
    if (name.isEmpty())
        return refuse(QStringLiteral("entrada sem nome"));
    if (name.startsWith(u'/'))
        return refuse(QStringLiteral("a entrada \"%1\" tem caminho absoluto").arg(entryName));
    // A colon is a drive letter ("C:x") or an alternate data stream on Windows: never a plain name.
    if (name.contains(u':'))
        return refuse(QStringLiteral("a entrada \"%1\" indica uma unidade de disco").arg(entryName));
    QStringList parts;
    const QStringList pieces = name.split(u'/');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        if (piece == QLatin1String(".."))
            return refuse(QStringLiteral("a entrada \"%1\" sai da pasta do programa").arg(entryName));
        if (piece.isEmpty() || piece == QLatin1String(".")) {
            if (i + 1 == pieces.size() || piece == QLatin1String("."))
                continue; // trailing slash of a folder entry, or "./"
            return refuse(QStringLiteral("a entrada \"%1\" tem um nome inválido").arg(entryName));
        }
        // Control characters (line breaks among them) have no place in a file name; the install
        // journal holds one name per line.
        for (const QChar c : piece) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return refuse(QStringLiteral("a entrada \"%1\" tem um nome inválido").arg(entryName));
        }
        parts << piece;
    }
    if (parts.isEmpty())
        return refuse(QStringLiteral("a entrada \"%1\" não tem nome de arquivo").arg(entryName));
    return parts.join(u'/');
}

namespace {

ReleaseInstaller::FaultHook& faultHook()
{
    static ReleaseInstaller::FaultHook hook;
    return hook;
}

void faultPoint(const QString& point)
{
    if (faultHook())
        faultHook()(point);
}

const QString kJournalHeader = QStringLiteral("quimbelo-install 1");

// What an install is about to do, written down before the first move. Whether each step has
// happened is read from the folder itself: a staged file that is gone has been placed, and an old
// file is kept under the staging folder's "old" branch until the install is over.
struct Journal
{
    struct File
    {
        QString path;
        bool existed = false; // an old file of that name was there when the install began
    };
    QString executable;
    QString backup;
    QString versionFile;
    QString version;
    QStringList folders; // created by the install, parents first
    std::vector<File> files;
};

QString stagingRoot(const QString& folder)
{
    return folder + ReleaseInstaller::stagingFolderName() + u'/';
}

fs::path newPath(const QString& folder, const QString& relative)
{
    return toFs(stagingRoot(folder) + QStringLiteral("new/") + relative);
}

fs::path oldPath(const QString& folder, const QString& relative)
{
    return toFs(stagingRoot(folder) + QStringLiteral("old/") + relative);
}

bool present(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Makes a rename or a new directory entry in `folder` durable.
void syncFolder(const QString& folder)
{
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

// The staged files' contents must be on disk before a journal that lets the next start finish the
// install with them: after a power loss, a finished install would otherwise hold empty or torn files.
void syncStagedData(const QString& folder)
{
#if defined(Q_OS_LINUX)
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::syncfs(fd); // one call for the whole file system, instead of one fsync per staged file
        ::close(fd);
    }
#elif !defined(Q_OS_WIN)
    Q_UNUSED(folder);
    ::sync();
#else
    Q_UNUSED(folder);
#endif
}

void writeJournal(const QString& folder, const Journal& journal)
{
    QString text = kJournalHeader + u'\n';
    text += QStringLiteral("executable\t") + journal.executable + u'\n';
    text += QStringLiteral("backup\t") + journal.backup + u'\n';
    text += QStringLiteral("versionfile\t") + journal.versionFile + u'\n';
    text += QStringLiteral("version\t") + journal.version + u'\n';
    for (const QString& f : journal.folders)
        text += QStringLiteral("folder\t") + f + u'\n';
    for (const Journal::File& f : journal.files)
        text += QStringLiteral("file\t") + (f.existed ? u'1' : u'0') + u'\t' + f.path + u'\n';
    text += QStringLiteral("end\n");
    // QSaveFile syncs the data before renaming it into place; the folder sync makes the name last.
    const QString path = folder + ReleaseInstaller::journalFileName();
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw AppError(QStringLiteral("não foi possível gravar %1: %2").arg(path, file.errorString()));
    syncFolder(folder);
}

// Nothing when there is no journal; a journal that cannot be read whole is an error.
std::optional<Journal> readJournal(const QString& folder)
{
    QFile file(folder + ReleaseInstaller::journalFileName());
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(
            QStringLiteral("não foi possível ler %1: %2").arg(file.fileName(), file.errorString()));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    Journal journal;
    bool complete = false;
    if (lines.value(0) != kJournalHeader)
        throw AppError(QStringLiteral("%1 está danificado").arg(file.fileName()));
    for (qsizetype i = 1; i < lines.size() && !complete; ++i) {
        const QString& line = lines.at(i);
        const QString kind = line.section(u'\t', 0, 0);
        const QString rest = line.section(u'\t', 1);
        if (kind == QLatin1String("executable"))
            journal.executable = rest;
        else if (kind == QLatin1String("backup"))
            journal.backup = rest;
        else if (kind == QLatin1String("versionfile"))
            journal.versionFile = rest;
        else if (kind == QLatin1String("version"))
            journal.version = rest;
        else if (kind == QLatin1String("folder"))
            journal.folders << rest;
        else if (kind == QLatin1String("file"))
            journal.files.push_back(
                {rest.section(u'\t', 1), rest.section(u'\t', 0, 0) == QLatin1String("1")});
        else if (kind == QLatin1String("end"))
            complete = true;
    }
    if (!complete || journal.executable.isEmpty() || journal.versionFile.isEmpty())
        throw AppError(QStringLiteral("%1 está incompleto").arg(file.fileName()));
    // Every name stays inside the program folder, whoever wrote the file.
    QStringList names = journal.folders;
    for (const Journal::File& f : journal.files)
        names << f.path;
    names << journal.executable << journal.versionFile;
    if (!journal.backup.isEmpty())
        names << journal.backup;
    for (const QString& name : std::as_const(names)) {
        if (releaseEntryPath(name) != name)
            throw AppError(QStringLiteral("%1 está danificado (%2)").arg(file.fileName(), name));
    }
    return journal;
}

void removeJournal(const QString& folder)
{
    QFile::remove(folder + ReleaseInstaller::journalFileName());
    syncFolder(folder);
}

bool allPlaced(const QString& folder, const Journal& journal)
{
    for (const Journal::File& f : journal.files) {
        if (present(newPath(folder, f.path)))
            return false;
    }
    return true;
}

void renameOrThrow(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec)
        throw AppError(QStringLiteral("não foi possível mover %1 para %2: %3")
                           .arg(fromFs(from), fromFs(to), fsErrorText(ec)));
}

// Keeps the old file under the staging folder while its name stays taken: a second name for the
// same file where the file system allows, otherwise a copy (the executable) or a move.
void setAside(const fs::path& target, const fs::path& aside, bool executable)
{
    std::error_code ec;
    fs::create_directories(aside.parent_path(), ec);
#ifdef Q_OS_WIN
    // A running program's file can be renamed but not replaced.
    if (executable) {
        renameOrThrow(target, aside);
        return;
    }
#endif
    ec.clear();
    fs::create_hard_link(target, aside, ec);
    if (!ec)
        return;
    if (executable) {
        fs::path part = aside;
        part += ".part";
        fs::remove(part, ec);
        if (!fs::copy_file(target, part, ec) || ec)
            throw AppError(
                QStringLiteral("não foi possível copiar %1: %2").arg(fromFs(target), fsErrorText(ec)));
        renameOrThrow(part, aside);
        return;
    }
    renameOrThrow(target, aside);
}

// Puts every old file back and removes what the install added. A file that was placed first goes
// back under the staging folder's "new" branch, so that an undo that is itself interrupted leaves
// the folder in a state the next undo reads correctly. Returns the files that could not be put
// back (their old copies, when there are any, stay under the staging folder).
QStringList rollBack(const QString& folder, const Journal& journal)
{
    QStringList lost;
    int step = 0;
    for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it, ++step) {
        const fs::path target = toFs(folder + it->path);
        const fs::path staged = newPath(folder, it->path);
        const fs::path aside = oldPath(folder, it->path);
        const bool executable = it->path.compare(journal.executable, kFileNameCase) == 0;
        auto fail = [&lost, &it](const QString& why) {
            lost << it->path + QStringLiteral(" (") + why + u')';
        };
        try {
            if (it->existed) {
                if (!present(staged))
                    setAside(target, staged, executable); // the new file leaves; its name stays taken
                std::error_code ec;
                if (present(aside)) {
                    // Replaces the new file in one step (nothing happens when both names are the
                    // same old file).
                    fs::rename(aside, target, ec);
                    if (ec)
                        fail(fsErrorText(ec));
                } else if (!present(target) || fs::equivalent(target, staged, ec)) {
                    fail(QStringLiteral("a cópia anterior não existe mais"));
                }
            } else if (!present(staged) && present(target)) {
                std::error_code ec;
                fs::rename(target, staged, ec);
                if (ec)
                    fail(fsErrorText(ec));
            }
        } catch (const AppError& error) {
            fail(error.message());
        }
        faultPoint(QStringLiteral("undo %1").arg(step));
    }
    for (auto it = journal.folders.crbegin(); it != journal.folders.crend(); ++it) {
        std::error_code ec;
        fs::remove(toFs(folder + *it), ec); // only when empty; something of the user's stays
    }
    syncFolder(folder);
    return lost;
}

void removeStagingFolder(const QString& folder)
{
    std::error_code ec;
    fs::remove_all(toFs(folder + ReleaseInstaller::stagingFolderName()), ec);
}

// Every file is in place: record the version, keep the replaced executable under the backup name,
// clean up. Each step may run again after an interruption.
void finish(const QString& folder, const Journal& journal)
{
    IniFile(folder + journal.versionFile)
        .WriteString(QStringLiteral("version"), QStringLiteral("number"), journal.version);
    faultPoint(QStringLiteral("version"));
    const fs::path oldExecutable = oldPath(folder, journal.executable);
    if (!journal.backup.isEmpty() && present(oldExecutable))
        renameOrThrow(oldExecutable, toFs(folder + journal.backup));
    faultPoint(QStringLiteral("backup"));
    removeStagingFolder(folder);
    faultPoint(QStringLiteral("staging"));
    removeJournal(folder);
}

QString errorText(const std::exception& error)
{
    if (const auto* app = dynamic_cast<const AppError*>(&error))
        return app->message();
    return QString::fromLocal8Bit(error.what());
}

QString lostFilesMessage(const QString& folder, const QStringList& lost)
{
    return QStringLiteral("estes arquivos não puderam ser restaurados: %1. As cópias anteriores que "
                          "restaram estão em %2")
        .arg(lost.join(QStringLiteral(", ")), stagingRoot(folder) + QStringLiteral("old"));
}

} // namespace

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

void ReleaseInstaller::setFaultHook(FaultHook hook)
{
    faultHook() = std::move(hook);
}

void ReleaseInstaller::removeStaging()
{
    removeStagingFolder(m_folder);
}

void ReleaseInstaller::discardStaging()
{
    m_entries.clear();
    if (!QFileInfo::exists(m_folder + journalFileName()))
        removeStaging();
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

void ReleaseInstaller::stage(const QString& archivePath)
{
    m_entries.clear();
    if (QFileInfo::exists(m_folder + journalFileName()))
        throw ReleaseRefused(
            QStringLiteral("uma instalação anterior não foi concluída (%1)").arg(journalFileName()));
    removeStaging(); // a leftover of an interrupted run
    if (QFileInfo::exists(m_folder + stagingFolderName()))
        throw ReleaseRefused(QStringLiteral("não foi possível limpar a pasta %1").arg(stagingFolderName()));
    try {
        stageArchive(archivePath);
    } catch (...) {
        m_entries.clear();
        removeStaging();
        throw;
    }
}

void ReleaseInstaller::stageArchive(const QString& archivePath)
{
    int errorCode = 0;
    ZipPtr archive(
        zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &errorCode));
    if (!archive)
        throw ReleaseRefused(
            QStringLiteral("o arquivo de atualização está danificado (%1)").arg(zipErrorText(errorCode)));

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count <= 0)
        throw ReleaseRefused(QStringLiteral("o arquivo de atualização está vazio"));
    if (count > m_limits.maxEntries)
        throw ReleaseRefused(
            QStringLiteral("o arquivo de atualização tem %1 entradas, mais que o limite de %2")
                .arg(count)
                .arg(m_limits.maxEntries));

    QStringList reserved = m_reserved;
    reserved << stagingFolderName() << journalFileName();
    auto isReserved = [&reserved](const QString& path, bool directory) {
        for (const QString& r : reserved) {
            if (path.compare(r, Qt::CaseInsensitive) == 0 || path.startsWith(r + u'/', Qt::CaseInsensitive) ||
                (!directory && r.startsWith(path + u'/', Qt::CaseInsensitive)))
                return true;
        }
        return false;
    };

    // Every name and size is checked before a single byte is written.
    struct Planned
    {
        zip_uint64_t index;
        QString path;
        bool directory;
        quint32 mode; // Unix permission bits, 0 when the archive gives none
        quint64 size; // as declared by the archive
    };
    std::vector<Planned> plan;
    QSet<QString> seen;
    quint64 declaredTotal = 0;
    bool hasExecutable = false;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        const char* rawName = zip_get_name(archive.get(), i, ZIP_FL_ENC_GUESS);
        if (!rawName)
            throw ReleaseRefused(QStringLiteral("o arquivo de atualização está danificado (%1)")
                                     .arg(QString::fromUtf8(zip_strerror(archive.get()))));
        const QString name = QString::fromUtf8(rawName);
        QString problem;
        const std::optional<QString> path = releaseEntryPath(name, &problem);
        if (!path)
            throw ReleaseRefused(problem);

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        quint32 mode = 0;
        if (zip_file_get_external_attributes(archive.get(), i, 0, &opsys, &attributes) == 0 &&
            opsys == ZIP_OPSYS_UNIX) {
            const quint32 unixMode = attributes >> 16;
            if ((unixMode & kUnixTypeMask) == kUnixSymlink)
                throw ReleaseRefused(QStringLiteral("a entrada \"%1\" é um link simbólico").arg(name));
            mode = unixMode & 0777;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), i, 0, &st) != 0)
            throw ReleaseRefused(QStringLiteral("o arquivo de atualização está danificado (%1)")
                                     .arg(QString::fromUtf8(zip_strerror(archive.get()))));
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw ReleaseRefused(QStringLiteral("a entrada \"%1\" está cifrada").arg(name));
        if (!(st.valid & ZIP_STAT_SIZE))
            throw ReleaseRefused(QStringLiteral("a entrada \"%1\" não declara seu tamanho").arg(name));
        const bool directory =
            name.endsWith(u'/') || name.endsWith(u'\\') ||
            (opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixTypeMask) == kUnixDirectory);
        if (isReserved(*path, directory))
            throw ReleaseRefused(QStringLiteral("a entrada \"%1\" usa um nome reservado").arg(name));
        const QString key = kFileNameCase == Qt::CaseInsensitive ? path->toLower() : *path;
        if (!directory && seen.contains(key))
            throw ReleaseRefused(QStringLiteral("a entrada \"%1\" aparece duas vezes").arg(name));
        seen.insert(key);
        if (!directory && path->compare(m_executableName, kFileNameCase) == 0)
            hasExecutable = true;
        const quint64 size = directory ? 0 : st.size;
        declaredTotal += size;
        if (declaredTotal > quint64(m_limits.maxUnpackedBytes))
            throw ReleaseRefused(QStringLiteral("a atualização descompactada passaria do limite de %1 bytes")
                                     .arg(m_limits.maxUnpackedBytes));
        plan.push_back({i, *path, directory, mode, size});
    }
    if (!hasExecutable)
        throw ReleaseRefused(QStringLiteral("o arquivo de atualização não contém %1").arg(m_executableName));
    // A file where the release needs a folder, or a folder where it brings a file, could only be
    // found half-way through the install: refuse it now.
    for (const Planned& p : plan) {
        const QStringList parts = p.path.split(u'/');
        for (qsizetype n = 1; n <= parts.size(); ++n) {
            const QString relative = parts.mid(0, n).join(u'/');
            const fs::file_status st = fs::symlink_status(toFs(m_folder + relative));
            const bool needsFolder = n < parts.size() || p.directory;
            if (needsFolder && fs::exists(st) && !fs::is_directory(st))
                throw ReleaseRefused(
                    QStringLiteral("já existe um arquivo chamado %1 onde a atualização precisa de uma pasta")
                        .arg(relative));
            if (!needsFolder && fs::is_directory(st))
                throw ReleaseRefused(
                    QStringLiteral("existe uma pasta chamada %1 onde a atualização traz um arquivo")
                        .arg(relative));
        }
    }
    const qint64 available = QStorageInfo(m_folder).bytesAvailable();
    if (available >= 0 && declaredTotal > quint64(available))
        throw ReleaseRefused(
            QStringLiteral("não há espaço em disco: a atualização ocupa %1 bytes e há %2 livres")
                .arg(declaredTotal)
                .arg(available));

    // One pass over the data: each entry is inflated into the staging folder, counting bytes, and
    // libzip checks its CRC when the last byte has been read.
    const QString root = stagingRoot(m_folder) + QStringLiteral("new/");
    if (!QDir().mkpath(root))
        throw ReleaseRefused(QStringLiteral("não foi possível criar a pasta %1").arg(root));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (const Planned& p : plan) {
        const QString target = root + p.path;
        if (p.directory) {
            if (!QDir().mkpath(target))
                throw ReleaseRefused(QStringLiteral("não foi possível criar a pasta %1").arg(target));
            m_entries.push_back({p.path, true});
            continue;
        }
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            throw ReleaseRefused(QStringLiteral("não foi possível criar a pasta de %1").arg(target));
        if (QFileInfo(target).isDir())
            throw ReleaseRefused(
                QStringLiteral("a entrada \"%1\" é arquivo e pasta ao mesmo tempo").arg(p.path));
        ZipFilePtr entry(zip_fopen_index(archive.get(), p.index, 0));
        if (!entry)
            throw ReleaseRefused(QStringLiteral("a entrada \"%1\" não pode ser lida (%2)")
                                     .arg(p.path, QString::fromUtf8(zip_strerror(archive.get()))));
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            throw ReleaseRefused(
                QStringLiteral("não foi possível gravar %1: %2").arg(target, out.errorString()));
        quint64 written = 0;
        for (;;) {
            // Never more than one byte past the declared size: that byte already proves the lie.
            const quint64 want = std::min<quint64>(quint64(buffer.size()), p.size - written + 1);
            const zip_int64_t n = zip_fread(entry.get(), buffer.data(), want);
            if (n < 0)
                throw ReleaseRefused(QStringLiteral("a entrada \"%1\" está danificada (%2)")
                                         .arg(p.path, QString::fromUtf8(zip_file_strerror(entry.get()))));
            if (n == 0)
                break;
            written += quint64(n);
            if (written > p.size)
                throw ReleaseRefused(QStringLiteral("a entrada \"%1\" é maior do que declara (%2 bytes)")
                                         .arg(p.path)
                                         .arg(p.size));
            if (out.write(buffer.constData(), n) != n)
                throw ReleaseRefused(
                    QStringLiteral("não foi possível gravar %1: %2").arg(target, out.errorString()));
        }
        if (written != p.size)
            throw ReleaseRefused(QStringLiteral("a entrada \"%1\" está incompleta").arg(p.path));
        out.close();

#ifndef Q_OS_WIN
        quint32 mode = p.mode;
        if (p.path.compare(m_executableName, kFileNameCase) == 0)
            mode = (mode ? mode : 0644) | 0755; // the new program must stay runnable
        if (mode) {
            std::error_code ec;
            fs::permissions(toFs(target),
                            fs::perms(mode & 0777) | fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::replace, ec);
        }
#endif
        m_entries.push_back({p.path, false});
    }
}

void ReleaseInstaller::install(const QString& versionText)
{
    auto refuse = [this](const QString& why) {
        removeStaging();
        throw AppError(
            QStringLiteral("A atualização não pôde ser instalada; nenhum arquivo foi alterado: %1").arg(why));
    };
    if (QFileInfo::exists(m_folder + journalFileName()))
        throw AppError(
            QStringLiteral("uma instalação anterior não foi concluída (%1)").arg(journalFileName()));

    // The plan, checked against the folder before anything moves.
    Journal journal;
    journal.executable = m_executableName;
    journal.backup = m_backupName;
    journal.versionFile = m_versionFileName;
    journal.version = versionText;
    QSet<QString> plannedFolders;
    auto planFolder = [&](const QString& relative) {
        QStringList chain;
        for (QString f = relative; !f.isEmpty(); f = f.section(u'/', 0, -2))
            chain.prepend(f);
        for (const QString& f : chain) {
            if (plannedFolders.contains(f))
                continue;
            const fs::file_status st = fs::symlink_status(toFs(m_folder + f));
            if (fs::exists(st) && !fs::is_directory(st))
                refuse(
                    QStringLiteral("já existe um arquivo chamado %1 onde a atualização precisa de uma pasta")
                        .arg(f));
            if (!fs::exists(st)) {
                journal.folders << f;
                plannedFolders.insert(f);
            }
        }
    };
    for (const Entry& entry : m_entries) {
        if (entry.directory) {
            planFolder(entry.path);
            continue;
        }
        planFolder(entry.path.section(u'/', 0, -2));
        const fs::file_status st = fs::symlink_status(toFs(m_folder + entry.path));
        if (fs::is_directory(st))
            refuse(QStringLiteral("existe uma pasta chamada %1 onde a atualização traz um arquivo")
                       .arg(entry.path));
        journal.files.push_back({entry.path, fs::exists(st)});
    }

    syncStagedData(m_folder);
    writeJournal(m_folder, journal);
    try {
        faultPoint(QStringLiteral("journal"));
        for (const QString& f : std::as_const(journal.folders)) {
            std::error_code ec;
            fs::create_directory(toFs(m_folder + f), ec);
            if (ec)
                throw AppError(
                    QStringLiteral("não foi possível criar a pasta %1: %2").arg(f, fsErrorText(ec)));
        }
        for (size_t i = 0; i < journal.files.size(); ++i) {
            const Journal::File& f = journal.files[i];
            const fs::path target = toFs(m_folder + f.path);
            if (f.existed) {
                setAside(target, oldPath(m_folder, f.path),
                         f.path.compare(m_executableName, kFileNameCase) == 0);
                faultPoint(QStringLiteral("aside %1").arg(i));
            }
            // Replaces the old name in one step: the name is never empty.
            renameOrThrow(newPath(m_folder, f.path), target);
            faultPoint(QStringLiteral("placed %1").arg(i));
        }
    } catch (const std::exception& error) {
        const QString reason = errorText(error);
        const QStringList lost = rollBack(m_folder, journal);
        if (!lost.isEmpty())
            throw AppError(QStringLiteral("A atualização não pôde ser instalada (%1) e %2.")
                               .arg(reason, lostFilesMessage(m_folder, lost)));
        removeStaging();
        removeJournal(m_folder);
        throw AppError(
            QStringLiteral(
                "A atualização não pôde ser instalada e os arquivos anteriores foram restaurados: %1")
                .arg(reason));
    }
    m_entries.clear();
    try {
        finish(m_folder, journal);
    } catch (const std::exception& error) {
        throw AppError(QStringLiteral("A atualização foi copiada, mas não pôde ser concluída (%1); ela será "
                                      "concluída na próxima abertura do programa.")
                           .arg(errorText(error)));
    }
}

QString finishInterruptedInstall(const QString& programFolder)
{
    const QString folder = QDir(programFolder).absolutePath() + u'/';
    try {
        const std::optional<Journal> journal = readJournal(folder);
        if (!journal) {
            // No install under way: a staging folder is what a run stopped while unpacking left.
            removeStagingFolder(folder);
            return QString();
        }
        if (allPlaced(folder, *journal)) {
            finish(folder, *journal);
            return QString();
        }
        const QStringList lost = rollBack(folder, *journal);
        if (!lost.isEmpty())
            return QStringLiteral("A atualização interrompida não pôde ser desfeita: %1.")
                .arg(lostFilesMessage(folder, lost));
        removeStagingFolder(folder);
        removeJournal(folder);
        return QString();
    } catch (const std::exception& error) {
        return QStringLiteral("A atualização interrompida não pôde ser concluída: %1").arg(errorText(error));
    }
}
