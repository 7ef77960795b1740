#include "ReleaseInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <zip.h>

#include <filesystem>
#include <memory>
#include <system_error>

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
        if (piece.contains(QChar(0)))
            return refuse(QStringLiteral("a entrada \"%1\" tem um nome inválido").arg(entryName));
        parts << piece;
    }
    if (parts.isEmpty())
        return refuse(QStringLiteral("a entrada \"%1\" não tem nome de arquivo").arg(entryName));
    return parts.join(u'/');
}

ReleaseInstaller::ReleaseInstaller(const QString& programFolder, const QString& executableName,
                                   const QString& backupName)
    : m_folder(QDir(programFolder).absolutePath() + u'/'), m_executableName(executableName),
      m_backupName(backupName)
{
}

ReleaseInstaller::~ReleaseInstaller()
{
    removeStaging();
}

QString ReleaseInstaller::stagingFolderName()
{
    return QStringLiteral("update.staging");
}

QString ReleaseInstaller::stagedPath(const QString& relative) const
{
    return m_folder + stagingFolderName() + QStringLiteral("/new/") + relative;
}

void ReleaseInstaller::removeStaging()
{
    std::error_code ec;
    fs::remove_all(toFs(m_folder + stagingFolderName()), ec);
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
    removeStaging(); // a leftover of an interrupted run
    if (QFileInfo::exists(m_folder + stagingFolderName()))
        throw ReleaseRefused(QStringLiteral("não foi possível limpar a pasta %1").arg(stagingFolderName()));

    int errorCode = 0;
    ZipPtr archive(
        zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &errorCode));
    if (!archive)
        throw ReleaseRefused(
            QStringLiteral("o arquivo de atualização está danificado (%1)").arg(zipErrorText(errorCode)));

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count <= 0)
        throw ReleaseRefused(QStringLiteral("o arquivo de atualização está vazio"));

    // Every name is checked before a single byte is written.
    struct Planned
    {
        zip_uint64_t index;
        QString path;
        bool directory;
        quint32 mode; // Unix permission bits, 0 when the archive gives none
    };
    std::vector<Planned> plan;
    QSet<QString> seen;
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
        if (path->section(u'/', 0, 0).compare(stagingFolderName(), Qt::CaseInsensitive) == 0)
            throw ReleaseRefused(QStringLiteral("a entrada \"%1\" usa um nome reservado").arg(name));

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
        const bool directory =
            name.endsWith(u'/') || name.endsWith(u'\\') ||
            (opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixTypeMask) == kUnixDirectory);
        const QString key = kFileNameCase == Qt::CaseInsensitive ? path->toLower() : *path;
        if (!directory && seen.contains(key))
            throw ReleaseRefused(QStringLiteral("a entrada \"%1\" aparece duas vezes").arg(name));
        seen.insert(key);
        plan.push_back({i, *path, directory, mode});
    }

    // One pass over the data: each entry is inflated into the staging folder, and libzip checks its
    // CRC when the last byte has been read.
    const QString stagingRoot = m_folder + stagingFolderName() + QStringLiteral("/new/");
    if (!QDir().mkpath(stagingRoot))
        throw ReleaseRefused(QStringLiteral("não foi possível criar a pasta %1").arg(stagingRoot));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (const Planned& p : plan) {
        const QString target = stagingRoot + p.path;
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
        for (;;) {
            const zip_int64_t n = zip_fread(entry.get(), buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0)
                throw ReleaseRefused(QStringLiteral("a entrada \"%1\" está danificada (%2)")
                                         .arg(p.path, QString::fromUtf8(zip_file_strerror(entry.get()))));
            if (n == 0)
                break;
            if (out.write(buffer.constData(), n) != n)
                throw ReleaseRefused(
                    QStringLiteral("não foi possível gravar %1: %2").arg(target, out.errorString()));
        }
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

void ReleaseInstaller::install()
{
    enum class Kind
    {
        ExecutableSetAside,
        CreatedFolder,
        MovedAside,
        Placed,
    };
    struct Step
    {
        Kind kind;
        fs::path target;
        fs::path other; // where the old file went, or where the new one came from
    };
    std::vector<Step> journal;
    const QString oldRoot = m_folder + stagingFolderName() + QStringLiteral("/old/");

    auto undo = [&journal] {
        for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
            std::error_code ec;
            switch (it->kind) {
            case Kind::Placed:
                fs::rename(it->target, it->other, ec);
                break;
            case Kind::MovedAside:
            case Kind::ExecutableSetAside:
                fs::rename(it->other, it->target, ec);
                break;
            case Kind::CreatedFolder:
                fs::remove(it->target, ec); // only when still empty
                break;
            }
        }
    };
    auto ensureFolder = [&journal](const fs::path& folder) {
        std::vector<fs::path> missing;
        for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p)); p = p.parent_path())
            missing.push_back(p);
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            std::error_code ec;
            if (!fs::create_directory(*it, ec) || ec)
                throw AppError(QStringLiteral("não foi possível criar a pasta %1: %2")
                                   .arg(fromFs(*it), fsErrorText(ec)));
            journal.push_back({Kind::CreatedFolder, *it, {}});
        }
    };
    auto rename = [](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::rename(from, to, ec);
        if (ec)
            throw AppError(QStringLiteral("não foi possível mover %1 para %2: %3")
                               .arg(fromFs(from), fromFs(to), fsErrorText(ec)));
    };

    try {
        const fs::path executable = toFs(m_folder + m_executableName);
        const fs::path backup = toFs(m_folder + m_backupName);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(backup))) {
            fs::remove(backup, ec);
            if (ec)
                throw AppError(
                    QStringLiteral("não foi possível apagar %1: %2").arg(m_backupName, fsErrorText(ec)));
        }
        // A renamed executable is simply not found; the new one is then written beside it.
        if (fs::exists(fs::symlink_status(executable))) {
            rename(executable, backup);
            journal.push_back({Kind::ExecutableSetAside, executable, backup});
        }

        for (const Entry& entry : m_entries) {
            const fs::path target = toFs(m_folder + entry.path);
            if (entry.directory) {
                const fs::file_status st = fs::symlink_status(target);
                if (fs::exists(st) && !fs::is_directory(st))
                    throw AppError(
                        QStringLiteral(
                            "não foi possível criar a pasta %1: já existe um arquivo com esse nome")
                            .arg(entry.path));
                ensureFolder(target);
                continue;
            }
            ensureFolder(target.parent_path());
            const fs::file_status st = fs::symlink_status(target);
            if (fs::is_directory(st))
                throw AppError(
                    QStringLiteral("não foi possível substituir %1: existe uma pasta com esse nome")
                        .arg(entry.path));
            if (fs::exists(st)) {
                const fs::path aside = toFs(oldRoot + entry.path);
                fs::create_directories(aside.parent_path(), ec);
                rename(target, aside);
                journal.push_back({Kind::MovedAside, target, aside});
            }
            const fs::path staged = toFs(stagedPath(entry.path));
            rename(staged, target);
            journal.push_back({Kind::Placed, target, staged});
        }
    } catch (const AppError& error) {
        undo();
        throw AppError(QStringLiteral("A atualização não pôde ser instalada e os arquivos anteriores foram "
                                      "restaurados: %1")
                           .arg(error.message()));
    } catch (const std::exception& error) {
        undo();
        throw AppError(QStringLiteral("A atualização não pôde ser instalada e os arquivos anteriores foram "
                                      "restaurados: %1")
                           .arg(QString::fromLocal8Bit(error.what())));
    }
}
