/*
 * Builds the servers and files the update tests run against: an FTP server started from a script,
 * bytes that look like a program of this system, ZIP archives written with libzip, plain file
 * reads and writes, and snapshots of a folder for before-and-after comparison. writeZip and
 * patchDeclaredSize work in sequence: the first writes a consistent archive, and the second edits
 * its bytes afterwards so that the declared size of one entry lies. Writers report failure by
 * throwing std::runtime_error, while readFile returns the text "<missing>" instead.
 */
#include "UpdateFixtures.h"
#include "support/ServerScript.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

FtpTestServer::FtpTestServer(const QString& root, const QStringList& extraArguments)
{
    QStringList args{QStringLiteral(QUIMBELO_FTP_SERVER_SCRIPT),
                     QStringLiteral("--root"),
                     root,
                     QStringLiteral("--user"),
                     userName(),
                     QStringLiteral("--password"),
                     password()};
    // Extra arguments come after the account, so a test can add server behaviours such as --cut,
    // --size, --throttle or --tls.
    args << extraArguments;
    QByteArray output;
    // isRunning is true only when the port stored here is above zero; the script's output is not
    // kept.
    m_port = startServerScript(m_process, args, m_error, output);
}

// The server is killed rather than asked to quit, with up to five seconds to end before the
// QProcess is destroyed.
FtpTestServer::~FtpTestServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Only a header is built, which is enough for a check that looks at the first bytes. The tag makes
// files with different tags differ while staying the same kind of program.
QByteArray programBytes(const QByteArray& tag)
{
#ifdef Q_OS_WIN
    // A DOS header of 0x80 bytes whose field at 0x3c holds 0x40, the offset where the PE signature
    // is written.
    QByteArray head(0x80, '\0');
    head[0] = 'M';
    head[1] = 'Z';
    head[0x3c] = 0x40;
    head.replace(0x40, 4, QByteArray("PE\0\0", 4));
#else
    // A 64-byte ELF header, all zero except the magic, class, data encoding, version and file
    // type.
    QByteArray head(64, '\0');
    head.replace(0, 4,
                 "\x7f"
                 "ELF");
    // ELF class 2 is 64-bit and 1 is 32-bit, chosen to match the pointer size of the test build.
    head[4] = sizeof(void*) == 8 ? 2 : 1;                            // word size
    head[5] = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 1 : 2; // byte order
    head[6] = 1;                                                     // version
    // The file type is a two-byte field at offset 16, and its value 2 goes into the low byte:
    // offset 16 when little-endian, 17 when big-endian.
    head[head[5] == 1 ? 16 : 17] = 2;                                // an executable
#endif
    return head + tag;
}

// Each entry becomes a folder or a file, and stored and unixMode then adjust that entry through
// the index just returned. Any libzip failure throws.
void writeZip(const QString& path, const QList<ZipEntry>& entries)
{
    int error = 0;
    // ZIP_TRUNCATE replaces an existing file at path, so a test can publish again over an earlier
    // archive.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create the test archive");
    for (const ZipEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        zip_int64_t index;
        if (e.directory) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // The source keeps a pointer to the bytes until zip_close: hand it a copy it frees itself.
            // An empty entry gets no buffer at all, since libzip does not take one of length zero.
            void* copy = nullptr;
            if (!e.data.isEmpty()) {
                copy = malloc(size_t(e.data.size()));
                memcpy(copy, e.data.constData(), size_t(e.data.size()));
            }
            zip_source_t* source =
                zip_source_buffer(archive, copy, zip_uint64_t(e.data.size()), copy ? 1 : 0);
            // ZIP_FL_OVERWRITE replaces an entry of the same name, so when a name repeats in the
            // list the last one wins.
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // On success the archive takes ownership of the source, so it is freed here only when
            // the add failed.
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0)
            throw std::runtime_error(zip_strerror(archive));
        if (e.stored)
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        // The Unix mode goes in the upper 16 bits of the external attributes; for example, 0100750
        // (a regular file with rwxr-x---) is stored as 0100750 << 16.
        if (e.unixMode)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             e.unixMode << 16);
    }
    // zip_close is where the archive is actually written. If it fails, the handle is still open,
    // and zip_discard releases it without writing.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write the test archive");
    }
}

void writeFile(const QString& path, const QByteArray& data)
{
    // Missing parent folders are created first, so any relative path inside a fresh temporary
    // folder can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        throw std::runtime_error("cannot write a test file");
}

// Returns "<missing>" rather than throwing, so a comparison against a file that should exist fails
// with a readable value.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// Keys are paths relative to root. A folder maps to "dir"; anything else maps to its SHA-256 in
// hex, a blank, and its Qt permission flags in hex. Excluded paths must match exactly, so
// excluding a folder still lists what lies under it.
QMap<QString, QByteArray> folderSnapshot(const QString& root, const QStringList& excluded)
{
    QMap<QString, QByteArray> out;
    const QDir base(root);
    // Hidden and System bring in dot files and special files as well, so the snapshot covers more
    // than ordinary entries.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = base.relativeFilePath(info.filePath());
        if (excluded.contains(relative))
            continue;
        // A symbolic link, even one to a folder, is recorded as a file. If it cannot be opened,
        // the hash is that of empty input, so the entry still appears.
        if (info.isDir() && !info.isSymLink()) {
            out.insert(relative, "dir");
            continue;
        }
        QFile file(info.filePath());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (file.open(QIODevice::ReadOnly))
            hash.addData(&file);
        out.insert(relative, hash.result().toHex() + ' ' + QByteArray::number(int(info.permissions()), 16));
    }
    return out;
}

namespace {
// Writes value as four little-endian bytes, the byte order of ZIP header fields.
void put32(QByteArray& data, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        data[at + i] = char((value >> (8 * i)) & 0xff);
}
// Reads a two-byte little-endian ZIP field.
quint16 get16(const QByteArray& data, qsizetype at)
{
    return quint16(uchar(data.at(at)) | (uchar(data.at(at + 1)) << 8));
}
} // namespace

// Local headers (PK 3 4) hold the name length at 26, the name from 30 and the uncompressed size at
// 22. Central directory headers (PK 1 2) hold them at 28, 46 and 24. Exactly one match of each
// kind is required, so a name that is absent or repeated throws.
void patchDeclaredSize(QByteArray& zip, const QByteArray& name, quint32 size)
{
    int patched = 0;
    // Searching on from at + 4 moves past the signature just found.
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4)) {
        if (zip.mid(at + 30, get16(zip, at + 26)) == name) {
            put32(zip, at + 22, size);
            ++patched;
        }
    }
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        if (zip.mid(at + 46, get16(zip, at + 28)) == name) {
            put32(zip, at + 24, size);
            ++patched;
        }
    }
    if (patched != 2)
        throw std::runtime_error("entry to patch not found once in each header");
}
