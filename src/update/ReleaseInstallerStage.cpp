// ReleaseInstaller::stage: the archive's checks, then its unpacking into the staging folder.

#include "InstallFiles.h"
#include "ReleaseEntryNames.h"
#include "ReleaseInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;
using namespace InstallFiles;

namespace {

constexpr quint32 kUnixTypeMask = 0170000;
constexpr quint32 kUnixSymlink = 0120000;
constexpr quint32 kUnixDirectory = 0040000;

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

// The number of entries the archive's end record declares, read before libzip parses the central
// directory, which costs memory for every entry it lists. Nothing when no end record is found
// (libzip then says what is wrong with the archive).
std::optional<quint64> declaredEntryCount(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    // The end record (22 bytes) and its comment (at most 65,535) close the archive; a ZIP64 locator
    // (20 bytes) comes right before it.
    const qint64 tailSize = std::min<qint64>(size, 22 + 65535 + 20);
    if (!file.seek(size - tailSize))
        return std::nullopt;
    const QByteArray tail = file.read(tailSize);
    auto le = [](const QByteArray& b, qsizetype at, int bytes) {
        quint64 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | quint8(b.at(at + i));
        return v;
    };
    for (qsizetype at = tail.size() - 22; at >= 0; --at) {
        if (tail.at(at) != 'P' || tail.mid(at, 4) != QByteArray("PK\x05\x06", 4))
            continue;
        if (at + 22 + qsizetype(le(tail, at + 20, 2)) > tail.size())
            continue; // a signature inside a comment
        const quint64 count = le(tail, at + 10, 2);
        // Where a ZIP64 record follows, libzip reads the count there, whatever this one says.
        if (at < 20 || tail.mid(at - 20, 4) != QByteArray("PK\x06\x07", 4))
            return count;
        const qint64 record = qint64(le(tail, at - 20 + 8, 8));
        if (record < 0 || record > size - 56 || !file.seek(record))
            return std::nullopt;
        const QByteArray zip64 = file.read(56);
        if (zip64.size() != 56 || !zip64.startsWith(QByteArray("PK\x06\x06", 4)))
            return std::nullopt;
        return std::max(count, le(zip64, 32, 8));
    }
    return std::nullopt;
}

// Opens the archive once its end record has shown it within the limit on entries.
ZipPtr openArchive(const QString& archivePath, const ReleaseLimits& limits)
{
    // The count first, from the end record alone: a million empty entries must cost nothing.
    const std::optional<quint64> declared = declaredEntryCount(archivePath);
    if (declared && *declared > quint64(limits.maxEntries))
        throw ReleaseRefused(
            QStringLiteral("o arquivo de atualização tem %1 entradas, mais que o limite de %2")
                .arg(*declared)
                .arg(limits.maxEntries));

    int errorCode = 0;
    ZipPtr archive(
        zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &errorCode));
    if (!archive)
        throw ReleaseRefused(
            QStringLiteral("o arquivo de atualização está danificado (%1)").arg(zipErrorText(errorCode)));
    return archive;
}

zip_int64_t checkedEntryCount(zip_t* archive, const ReleaseLimits& limits)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count <= 0)
        throw ReleaseRefused(QStringLiteral("o arquivo de atualização está vazio"));
    if (count > limits.maxEntries)
        throw ReleaseRefused(
            QStringLiteral("o arquivo de atualização tem %1 entradas, mais que o limite de %2")
                .arg(count)
                .arg(limits.maxEntries));
    return count;
}

bool isReserved(const QStringList& reserved, const QString& path, bool directory)
{
    for (const QString& r : reserved) {
        if (path.compare(r, Qt::CaseInsensitive) == 0 || path.startsWith(r + u'/', Qt::CaseInsensitive) ||
            (!directory && r.startsWith(path + u'/', Qt::CaseInsensitive)))
            return true;
    }
    return false;
}

// An entry as the archive's directory describes it, once its name and kind have been checked.
struct Planned
{
    zip_uint64_t index;
    QString path;
    bool directory;
    quint32 mode; // Unix permission bits, 0 when the archive gives none
    quint64 size; // as declared by the archive
    quint32 crc;
};

struct Plan
{
    std::vector<Planned> entries;
    quint64 declaredTotal = 0;
};

// Entry `i` with its name, kind and declared size checked; `seen` holds the file names before it.
Planned plannedEntry(zip_t* archive, zip_uint64_t i, const QStringList& reserved, QSet<QString>& seen)
{
    const char* rawName = zip_get_name(archive, i, ZIP_FL_ENC_GUESS);
    if (!rawName)
        throw ReleaseRefused(QStringLiteral("o arquivo de atualização está danificado (%1)")
                                 .arg(QString::fromUtf8(zip_strerror(archive))));
    const QString name = QString::fromUtf8(rawName);
    const QString shown = shownEntryName(name);
    QString problem;
    const std::optional<QString> path = releaseEntryPath(name, &problem);
    if (!path)
        throw ReleaseRefused(problem);

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    quint32 mode = 0;
    if (zip_file_get_external_attributes(archive, i, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
        const quint32 unixMode = attributes >> 16;
        if ((unixMode & kUnixTypeMask) == kUnixSymlink)
            throw ReleaseRefused(QStringLiteral("a entrada \"%1\" é um link simbólico").arg(shown));
        mode = unixMode & 0777;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, i, 0, &st) != 0)
        throw ReleaseRefused(QStringLiteral("o arquivo de atualização está danificado (%1)")
                                 .arg(QString::fromUtf8(zip_strerror(archive))));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        throw ReleaseRefused(QStringLiteral("a entrada \"%1\" está cifrada").arg(shown));
    if (!(st.valid & ZIP_STAT_SIZE))
        throw ReleaseRefused(QStringLiteral("a entrada \"%1\" não declara seu tamanho").arg(shown));
    const bool directory =
        name.endsWith(u'/') || name.endsWith(u'\\') ||
        (opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixTypeMask) == kUnixDirectory);
    if (isReserved(reserved, *path, directory))
        throw ReleaseRefused(QStringLiteral("a entrada \"%1\" usa um nome reservado").arg(shown));
    const QString key = fileNameCase() == Qt::CaseInsensitive ? path->toLower() : *path;
    if (!directory && seen.contains(key))
        throw ReleaseRefused(QStringLiteral("a entrada \"%1\" aparece duas vezes").arg(shown));
    seen.insert(key);
    const quint64 size = directory ? 0 : st.size;
    return {i, *path, directory, mode, size, (st.valid & ZIP_STAT_CRC) ? st.crc : 0u};
}

// Every entry, then the release as a whole: the program present and not empty, and the declared
// sizes together within the limit.
Plan planEntries(zip_t* archive, zip_int64_t count, const QStringList& reserved,
                 const QString& executableName, const ReleaseLimits& limits)
{
    Plan plan;
    QSet<QString> seen;
    bool hasExecutable = false;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        Planned entry = plannedEntry(archive, i, reserved, seen);
        if (!entry.directory && entry.path.compare(executableName, fileNameCase()) == 0) {
            if (entry.size == 0)
                throw ReleaseRefused(
                    QStringLiteral("o programa %1 da atualização está vazio").arg(executableName));
            hasExecutable = true;
        }
        // Against what is left under the limit, never by adding first: a ZIP64 size close to 2^64
        // would wrap the sum round to a small number and let that entry inflate without bound.
        if (entry.size > quint64(limits.maxUnpackedBytes) - plan.declaredTotal)
            throw ReleaseRefused(QStringLiteral("a atualização descompactada passaria do limite de %1 bytes")
                                     .arg(limits.maxUnpackedBytes));
        plan.declaredTotal += entry.size;
        plan.entries.push_back(std::move(entry));
    }
    if (!hasExecutable)
        throw ReleaseRefused(QStringLiteral("o arquivo de atualização não contém %1").arg(executableName));
    return plan;
}

// A file where the release needs a folder, or a folder where it brings a file, could only be
// found half-way through the install: refuse it now. Each folder is looked at once.
void checkFolderShape(const QString& folder, const std::vector<Planned>& plan)
{
    FolderTree tree;
    for (const Planned& p : plan) {
        const QStringList parts = p.path.split(u'/');
        const qsizetype folders = p.directory ? parts.size() : parts.size() - 1;
        int node = 0;
        QString relative;
        for (qsizetype n = 0; n < parts.size(); ++n) {
            if (n > 0)
                relative += u'/';
            relative += parts.at(n);
            const bool needsFolder = n < folders;
            if (needsFolder) {
                const auto [id, fresh] = tree.child(node, parts.at(n));
                node = id;
                if (!fresh)
                    continue;
            }
            std::error_code ec;
            const fs::file_status st = fs::symlink_status(toFs(folder + relative), ec);
            if (needsFolder && fs::exists(st) && !fs::is_directory(st))
                throw ReleaseRefused(
                    QStringLiteral("já existe um arquivo chamado %1 onde a atualização precisa de uma pasta")
                        .arg(shownEntryName(relative)));
            if (!needsFolder && fs::is_directory(st))
                throw ReleaseRefused(
                    QStringLiteral("existe uma pasta chamada %1 onde a atualização traz um arquivo")
                        .arg(shownEntryName(relative)));
        }
    }
}

void checkFreeSpace(const QString& folder, quint64 declaredTotal)
{
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    if (available >= 0 && declaredTotal > quint64(available))
        throw ReleaseRefused(
            QStringLiteral("não há espaço em disco: a atualização ocupa %1 bytes e há %2 livres")
                .arg(declaredTotal)
                .arg(available));
}

// Inflates the file entry `p` into `target`, never writing more than it declares.
void unpackFile(zip_t* archive, const Planned& p, const QString& target, QByteArray& buffer)
{
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        throw ReleaseRefused(QStringLiteral("não foi possível criar a pasta de %1").arg(target));
    if (QFileInfo(target).isDir())
        throw ReleaseRefused(
            QStringLiteral("a entrada \"%1\" é arquivo e pasta ao mesmo tempo").arg(shownEntryName(p.path)));
    ZipFilePtr entry(zip_fopen_index(archive, p.index, 0));
    if (!entry)
        throw ReleaseRefused(QStringLiteral("a entrada \"%1\" não pode ser lida (%2)")
                                 .arg(shownEntryName(p.path), QString::fromUtf8(zip_strerror(archive))));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw ReleaseRefused(QStringLiteral("não foi possível gravar %1: %2").arg(target, systemErrorText()));
    quint64 written = 0;
    for (;;) {
        // Never more than one byte past the declared size: that byte already proves the lie.
        const quint64 want = std::min<quint64>(quint64(buffer.size()), p.size - written + 1);
        const zip_int64_t n = zip_fread(entry.get(), buffer.data(), want);
        if (n < 0)
            throw ReleaseRefused(
                QStringLiteral("a entrada \"%1\" está danificada (%2)")
                    .arg(shownEntryName(p.path), QString::fromUtf8(zip_file_strerror(entry.get()))));
        if (n == 0)
            break;
        written += quint64(n);
        if (written > p.size)
            throw ReleaseRefused(QStringLiteral("a entrada \"%1\" é maior do que declara (%2 bytes)")
                                     .arg(shownEntryName(p.path))
                                     .arg(p.size));
        if (out.write(buffer.constData(), n) != n)
            throw ReleaseRefused(
                QStringLiteral("não foi possível gravar %1: %2").arg(target, systemErrorText()));
    }
    if (written != p.size)
        throw ReleaseRefused(QStringLiteral("a entrada \"%1\" está incompleta").arg(shownEntryName(p.path)));
    out.close();
    if (out.error() != QFileDevice::NoError)
        throw ReleaseRefused(QStringLiteral("não foi possível gravar %1: %2").arg(target, out.errorString()));
}

} // namespace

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
    } catch (const ReleaseRefused&) {
        m_entries.clear();
        removeStaging();
        throw;
    } catch (const std::exception& error) {
        // Whatever went wrong is a refusal, told in the attendant's language.
        m_entries.clear();
        removeStaging();
        throw ReleaseRefused(errorText(error));
    }
}

void ReleaseInstaller::stageArchive(const QString& archivePath)
{
    ZipPtr archive = openArchive(archivePath, m_limits);
    const zip_int64_t count = checkedEntryCount(archive.get(), m_limits);
    QStringList reserved = m_reserved;
    reserved << stagingFolderName() << journalFileName();
    // Every name and size is checked before a single byte is written.
    const Plan plan = planEntries(archive.get(), count, reserved, m_executableName, m_limits);
    checkFolderShape(m_folder, plan.entries);
    checkFreeSpace(m_folder, plan.declaredTotal);

    // One pass over the data: each entry is inflated into the staging folder, counting bytes, and
    // libzip checks its CRC when the last byte has been read.
    const QString root = stagingRoot(m_folder) + QStringLiteral("new/");
    if (!QDir().mkpath(root))
        throw ReleaseRefused(QStringLiteral("não foi possível criar a pasta %1").arg(root));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (const Planned& p : plan.entries) {
        const QString target = root + p.path;
        if (p.directory) {
            if (!QDir().mkpath(target))
                throw ReleaseRefused(QStringLiteral("não foi possível criar a pasta %1").arg(target));
            m_entries.push_back({p.path, true, 0, 0});
            continue;
        }
        unpackFile(archive.get(), p, target, buffer);
        const bool isExecutable = p.path.compare(m_executableName, fileNameCase()) == 0;
        if (isExecutable && !InstallPlatform::isProgramFile(target))
            throw ReleaseRefused(QStringLiteral("o arquivo %1 da atualização não é um programa deste sistema")
                                     .arg(m_executableName));
        if (const QString problem = InstallPlatform::setUnpackedMode(target, p.mode, isExecutable);
            !problem.isEmpty())
            throw ReleaseRefused(problem);
        m_entries.push_back({p.path, false, p.size, p.crc});
    }
}
