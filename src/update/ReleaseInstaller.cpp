#include "ReleaseInstaller.h"

#include "IniFile.h"
#include "app/common/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QStorageInfo>

#include <zip.h>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <new>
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
    return fileSystemErrorText(ec);
}

// An error's text for the attendant: file-system and memory errors from the standard library
// are told in Portuguese, never in the library's own English.
QString errorText(const std::exception& error)
{
    if (const auto* app = dynamic_cast<const AppError*>(&error))
        return app->message();
    if (const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&error)) {
        const QString path = fromFs(fsError->path1());
        return path.isEmpty()
                   ? fsErrorText(fsError->code())
                   : QStringLiteral("%1: %2").arg(shownEntryName(path), fsErrorText(fsError->code()));
    }
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("memória insuficiente");
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return fsErrorText(system->code());
    return QStringLiteral("erro inesperado (%1)").arg(QString::fromLocal8Bit(error.what()));
}

} // namespace

QString shownEntryName(const QString& name)
{
    // A message box has room for a name, not for five thousand folders of one.
    constexpr qsizetype head = 80;
    constexpr qsizetype tail = 40;
    if (name.size() <= head + tail + 3)
        return name;
    return name.left(head) + QStringLiteral("…") + name.right(tail);
}

namespace {

// Device names that Windows gives a meaning of their own, whatever extension follows them.
bool isDeviceName(const QString& piece)
{
    QString base = piece.section(u'.', 0, 0);
    while (base.endsWith(u' '))
        base.chop(1);
    base = base.toUpper();
    static const QStringList devices{QStringLiteral("CON"),    QStringLiteral("PRN"),
                                     QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                     QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (devices.contains(base))
        return true;
    if (base.size() == 4 &&
        (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))) {
        const QChar n = base.at(3);
        return (n >= u'1' && n <= u'9') || n == QChar(0x00B9) || n == QChar(0x00B2) || n == QChar(0x00B3);
    }
    return false;
}

// A name Windows would refuse, or read as another name: the release must install the same on
// every system, and "Quimbelo.ini." is "Quimbelo.ini" there.
bool portablePiece(const QString& piece)
{
    if (piece.endsWith(u'.') || piece.endsWith(u' '))
        return false;
    for (const QChar c : piece) {
        // Control characters (line breaks among them) have no place in a file name either; the
        // install journal holds one name per line.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
        if (QStringView(u"<>:\"|?*").contains(c))
            return false;
    }
    return !isDeviceName(piece);
}

} // namespace

std::optional<QString> releaseEntryPath(const QString& entryName, QString* problem)
{
    auto refuse = [problem, &entryName](const QString& why) -> std::optional<QString> {
        if (problem)
            *problem = why.contains(QLatin1String("%1")) ? why.arg(shownEntryName(entryName)) : why;
        return std::nullopt;
    };
    QString name = entryName;
    name.replace(u'\\', u'/');
    if (name.isEmpty())
        return refuse(QStringLiteral("entrada sem nome"));
    // Lengths first: nothing below may work on a name of unbounded size.
    if (name.toUtf8().size() > kMaxReleasePathBytes)
        return refuse(QStringLiteral("a entrada \"%1\" tem um nome longo demais (mais de ") +
                      QString::number(kMaxReleasePathBytes) + QStringLiteral(" bytes)"));
    if (name.startsWith(u'/'))
        return refuse(QStringLiteral("a entrada \"%1\" tem caminho absoluto"));
    // A colon is a drive letter ("C:x") or an alternate data stream on Windows: never a plain name.
    if (name.contains(u':'))
        return refuse(QStringLiteral("a entrada \"%1\" indica uma unidade de disco"));
    QStringList parts;
    const QStringList pieces = name.split(u'/');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        if (piece == QLatin1String(".."))
            return refuse(QStringLiteral("a entrada \"%1\" sai da pasta do programa"));
        if (piece.isEmpty() || piece == QLatin1String(".")) {
            if (i + 1 == pieces.size() || piece == QLatin1String("."))
                continue; // trailing slash of a folder entry, or "./"
            return refuse(QStringLiteral("a entrada \"%1\" tem um nome inválido"));
        }
        if (piece.toUtf8().size() > kMaxReleaseNameBytes)
            return refuse(QStringLiteral("a entrada \"%1\" tem um nome longo demais (mais de ") +
                          QString::number(kMaxReleaseNameBytes) + QStringLiteral(" bytes)"));
        if (!portablePiece(piece))
            return refuse(QStringLiteral("a entrada \"%1\" tem um nome que não vale em todos os sistemas"));
        parts << piece;
        if (parts.size() > kMaxReleaseDepth)
            return refuse(QStringLiteral("a entrada \"%1\" está em pastas aninhadas demais (mais de ") +
                          QString::number(kMaxReleaseDepth) + QStringLiteral(" níveis)"));
    }
    if (parts.isEmpty())
        return refuse(QStringLiteral("a entrada \"%1\" não tem nome de arquivo"));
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

// Version 1 journals (written by earlier releases, which may be the running program when an install
// it began is finished by the next one) name every created folder and carry no checksums.
const QString kJournalHeaderV1 = QStringLiteral("quimbelo-install 1");
const QString kJournalHeader = QStringLiteral("quimbelo-install 2");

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

// The folders a set of paths passes through, each held once by its own name under its parent's
// number: memory grows with the names' lengths, not with their depth squared.
class FolderTree
{
public:
    // The number of the folder `name` inside folder `parent` (0: the program folder), and whether
    // it was seen here for the first time.
    std::pair<int, bool> child(int parent, const QString& name)
    {
        const auto key = qMakePair(parent, name);
        const auto it = m_children.constFind(key);
        if (it != m_children.constEnd())
            return {it.value(), false};
        const int id = int(m_children.size()) + 1;
        m_children.insert(key, id);
        return {id, true};
    }

private:
    QHash<QPair<int, QString>, int> m_children;
};

// `path` without its last `drop` components.
QString ancestor(const QString& path, int drop)
{
    qsizetype end = path.size();
    for (int i = 0; i < drop && end > 0; ++i)
        end = std::max<qsizetype>(path.lastIndexOf(u'/', end - 1), 0);
    return path.left(end);
}

int depthOf(const QString& path)
{
    return int(path.count(u'/')) + 1;
}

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
    if (!QFileInfo(path).isFile() || quint64(QFileInfo(path).size()) != size ||
        !file.open(QIODevice::ReadOnly))
        return false;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    quint32 sum = 0;
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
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
    if (fs::equivalent(a, b, ec))
        return true;
    QFile fa(fromFs(a));
    QFile fb(fromFs(b));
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
    if (present(newPath(folder, f.path)))
        return false;
    if (!f.checked)
        return true;
    return holdsBytes(folder + f.path, f.size, f.crc);
}

// Makes a rename or a new directory entry in `folder` durable.
void syncFolder(const QString& folder)
{
    syncFolderEntries(folder);
}

QString systemErrorText()
{
    return fileSystemErrorText(std::error_code(errno, std::generic_category()));
}

// The staged files' contents must be on disk before a journal that lets the next start finish the
// install with them: after a power loss, a finished install would otherwise hold empty or torn files.
void syncStagedData(const QString& folder)
{
#if defined(Q_OS_LINUX)
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        throw AppError(QStringLiteral("não foi possível abrir %1: %2").arg(folder, systemErrorText()));
    // One call for the whole file system, instead of one fsync per staged file.
    const bool ok = ::syncfs(fd) == 0;
    const QString why = ok ? QString() : systemErrorText();
    ::close(fd);
    if (!ok)
        throw AppError(QStringLiteral("a atualização não pôde ser gravada no disco: %1").arg(why));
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
    bool sound = true;
    const bool v1 = lines.value(0) == kJournalHeaderV1;
    if (!v1 && lines.value(0) != kJournalHeader)
        throw AppError(QStringLiteral("%1 está danificado").arg(file.fileName()));
    for (qsizetype i = 1; i < lines.size() && !complete; ++i) {
        const QString& line = lines.at(i);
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
            sound = sound && ok && count >= 1 && count <= depthOf(path);
            journal.folders.push_back({path, count});
        } else if (kind == QLatin1String("file") && v1) {
            journal.files.push_back(
                {rest.section(u'\t', 1), rest.section(u'\t', 0, 0) == QLatin1String("1"), false, 0, 0});
        } else if (kind == QLatin1String("file")) {
            bool sizeOk = false;
            bool crcOk = false;
            Journal::File f;
            f.existed = rest.section(u'\t', 0, 0) == QLatin1String("1");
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
    if (!complete || journal.executable.isEmpty() || journal.versionFile.isEmpty())
        throw AppError(QStringLiteral("%1 está incompleto").arg(file.fileName()));
    if (!sound)
        throw AppError(QStringLiteral("%1 está danificado").arg(file.fileName()));
    // Every name stays inside the program folder, whoever wrote the file.
    auto check = [&file](const QString& name) {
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
    if (!journal.backup.isEmpty())
        check(journal.backup);
    return journal;
}

void removeJournal(const QString& folder)
{
    QFile::remove(folder + ReleaseInstaller::journalFileName());
    syncFolder(folder);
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
        ec.clear();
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
// the folder in a state the next undo reads correctly. A name that still holds its old file needs
// nothing. Returns the files that could not be put back (their old copies, when there are any,
// stay under the staging folder).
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
            // Whether the name holds the new file, which must leave it.
            const bool placed = isPlaced(folder, *it) && present(target);
            if (it->existed) {
                if (present(aside)) {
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

QString lostFilesMessage(const QString& folder, const QStringList& lost)
{
    constexpr qsizetype shown = 20;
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

// A regular file in the format this system runs programs in.
bool isProgramFile(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(512);
#ifdef Q_OS_WIN
    // MZ header pointing at a PE signature.
    if (head.size() < 0x40 || !head.startsWith("MZ"))
        return false;
    const quint32 at = quint32(quint8(head[0x3c])) | quint32(quint8(head[0x3d])) << 8 |
                       quint32(quint8(head[0x3e])) << 16 | quint32(quint8(head[0x3f])) << 24;
    if (!file.seek(at))
        return false;
    return file.read(4) == QByteArray("PE\0\0", 4);
#elif defined(Q_OS_MACOS)
    if (head.size() < 4)
        return false;
    const QByteArray magic = head.left(4);
    return magic == QByteArray("\xcf\xfa\xed\xfe", 4) || magic == QByteArray("\xca\xfe\xba\xbe", 4);
#else
    // ELF of this machine's word size and byte order, an executable or a position-independent one.
    if (head.size() < 20 || !head.startsWith("\x7f"
                                             "ELF"))
        return false;
    const char wordSize = sizeof(void*) == 8 ? 2 : 1;
    const char byteOrder = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 1 : 2;
    if (head.at(4) != wordSize || head.at(5) != byteOrder)
        return false;
    const quint16 type = byteOrder == 1 ? quint16(quint8(head[16]) | quint8(head[17]) << 8)
                                        : quint16(quint8(head[17]) | quint8(head[16]) << 8);
    return type == 2 || type == 3;
#endif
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
    // The count first, from the end record alone: a million empty entries must cost nothing.
    const std::optional<quint64> declared = declaredEntryCount(archivePath);
    if (declared && *declared > quint64(m_limits.maxEntries))
        throw ReleaseRefused(
            QStringLiteral("o arquivo de atualização tem %1 entradas, mais que o limite de %2")
                .arg(*declared)
                .arg(m_limits.maxEntries));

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
        quint32 crc;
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
        const QString shown = shownEntryName(name);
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
                throw ReleaseRefused(QStringLiteral("a entrada \"%1\" é um link simbólico").arg(shown));
            mode = unixMode & 0777;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), i, 0, &st) != 0)
            throw ReleaseRefused(QStringLiteral("o arquivo de atualização está danificado (%1)")
                                     .arg(QString::fromUtf8(zip_strerror(archive.get()))));
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw ReleaseRefused(QStringLiteral("a entrada \"%1\" está cifrada").arg(shown));
        if (!(st.valid & ZIP_STAT_SIZE))
            throw ReleaseRefused(QStringLiteral("a entrada \"%1\" não declara seu tamanho").arg(shown));
        const bool directory =
            name.endsWith(u'/') || name.endsWith(u'\\') ||
            (opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixTypeMask) == kUnixDirectory);
        if (isReserved(*path, directory))
            throw ReleaseRefused(QStringLiteral("a entrada \"%1\" usa um nome reservado").arg(shown));
        const QString key = kFileNameCase == Qt::CaseInsensitive ? path->toLower() : *path;
        if (!directory && seen.contains(key))
            throw ReleaseRefused(QStringLiteral("a entrada \"%1\" aparece duas vezes").arg(shown));
        seen.insert(key);
        const quint64 size = directory ? 0 : st.size;
        if (!directory && path->compare(m_executableName, kFileNameCase) == 0) {
            if (size == 0)
                throw ReleaseRefused(
                    QStringLiteral("o programa %1 da atualização está vazio").arg(m_executableName));
            hasExecutable = true;
        }
        declaredTotal += size;
        if (declaredTotal > quint64(m_limits.maxUnpackedBytes))
            throw ReleaseRefused(QStringLiteral("a atualização descompactada passaria do limite de %1 bytes")
                                     .arg(m_limits.maxUnpackedBytes));
        plan.push_back({i, *path, directory, mode, size, (st.valid & ZIP_STAT_CRC) ? st.crc : 0u});
    }
    if (!hasExecutable)
        throw ReleaseRefused(QStringLiteral("o arquivo de atualização não contém %1").arg(m_executableName));
    // A file where the release needs a folder, or a folder where it brings a file, could only be
    // found half-way through the install: refuse it now. Each folder is looked at once.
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
            const fs::file_status st = fs::symlink_status(toFs(m_folder + relative), ec);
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
            m_entries.push_back({p.path, true, 0, 0});
            continue;
        }
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            throw ReleaseRefused(QStringLiteral("não foi possível criar a pasta de %1").arg(target));
        if (QFileInfo(target).isDir())
            throw ReleaseRefused(QStringLiteral("a entrada \"%1\" é arquivo e pasta ao mesmo tempo")
                                     .arg(shownEntryName(p.path)));
        ZipFilePtr entry(zip_fopen_index(archive.get(), p.index, 0));
        if (!entry)
            throw ReleaseRefused(
                QStringLiteral("a entrada \"%1\" não pode ser lida (%2)")
                    .arg(shownEntryName(p.path), QString::fromUtf8(zip_strerror(archive.get()))));
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            throw ReleaseRefused(
                QStringLiteral("não foi possível gravar %1: %2").arg(target, systemErrorText()));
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
            throw ReleaseRefused(
                QStringLiteral("a entrada \"%1\" está incompleta").arg(shownEntryName(p.path)));
        out.close();
        if (out.error() != QFileDevice::NoError)
            throw ReleaseRefused(
                QStringLiteral("não foi possível gravar %1: %2").arg(target, out.errorString()));

        const bool isExecutable = p.path.compare(m_executableName, kFileNameCase) == 0;
        if (isExecutable && !isProgramFile(target))
            throw ReleaseRefused(QStringLiteral("o arquivo %1 da atualização não é um programa deste sistema")
                                     .arg(m_executableName));
#ifndef Q_OS_WIN
        // Whatever the archive says (it may have been packed with any umask), only the owner
        // writes; only what is marked runnable (and the program) runs.
        quint32 mode = p.mode ? (p.mode & 0755) | 0600 : 0644;
        if (isExecutable)
            mode |= 0755; // the new program must stay runnable
        std::error_code ec;
        fs::permissions(toFs(target), fs::perms(mode), fs::perm_options::replace, ec);
        if (ec)
            throw ReleaseRefused(QStringLiteral("não foi possível ajustar as permissões de %1: %2")
                                     .arg(target, fsErrorText(ec)));
#endif
        m_entries.push_back({p.path, false, p.size, p.crc});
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
    FolderTree tree;
    // Walks the folders of `relative` from the top; those seen for the first time that do not exist
    // yet are the deepest ones, created by the install.
    auto planFolders = [&](const QString& relative) {
        if (relative.isEmpty())
            return;
        int node = 0;
        int created = 0;
        qsizetype from = 0;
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
        journal.files.push_back({entry.path, fs::exists(st), true, entry.size, entry.crc});
    }

    try {
        syncStagedData(m_folder);
        writeJournal(m_folder, journal);
    } catch (const std::exception& error) {
        removeJournal(m_folder); // written but not made durable: nothing has moved yet
        refuse(errorText(error));
    }
    bool placedAny = false;
    try {
        faultPoint(QStringLiteral("journal"));
        for (const Journal::Folders& f : journal.folders) {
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
            placedAny = true;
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
        if (!placedAny)
            throw AppError(
                QStringLiteral("A atualização não pôde ser instalada; nenhum arquivo foi alterado: %1")
                    .arg(reason));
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
        // Finished only when every new file is proven in place; otherwise undone.
        bool whole = true;
        for (const Journal::File& f : journal->files) {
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
        if (!lost.isEmpty())
            return QStringLiteral("A atualização interrompida não pôde ser concluída nem desfeita; o "
                                  "número de versão anterior foi mantido, e %1.")
                .arg(lostFilesMessage(folder, lost));
        removeStagingFolder(folder);
        removeJournal(folder);
        return QString();
    } catch (const std::exception& error) {
        return QStringLiteral("A atualização interrompida não pôde ser concluída: %1").arg(errorText(error));
    }
}
