/*
 * Replaces a file's whole contents through QSaveFile, which writes to a temporary file and puts it
 * in the target's place on commit. wholeFileFailure does the write and returns only the reason it
 * failed, writeWholeFile adds the path to that reason, and fileSystemErrorText turns error codes
 * into the Portuguese text that both use.
 */
#include "WholeFile.h"

#include "Platform.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

QString fileSystemErrorText(const std::error_code& error)
{
    // The portable condition lets both generic and system-category codes match the errc cases
    // below.
    const std::error_condition c = error.default_error_condition();
    if (c == std::errc::no_space_on_device)
        return QStringLiteral("não há espaço em disco");
    if (c == std::errc::filename_too_long)
        return QStringLiteral("nome de arquivo longo demais");
    if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted)
        return QStringLiteral("permissão negada");
    if (c == std::errc::no_such_file_or_directory)
        return QStringLiteral("arquivo ou pasta não encontrado");
    if (c == std::errc::file_exists)
        return QStringLiteral("o arquivo já existe");
    if (c == std::errc::directory_not_empty)
        return QStringLiteral("a pasta não está vazia");
    if (c == std::errc::is_a_directory)
        return QStringLiteral("é uma pasta");
    if (c == std::errc::not_a_directory)
        return QStringLiteral("não é uma pasta");
    if (c == std::errc::read_only_file_system)
        return QStringLiteral("o disco é somente leitura");
    if (c == std::errc::device_or_resource_busy || c == std::errc::text_file_busy)
        return QStringLiteral("o arquivo está em uso");
    if (c == std::errc::cross_device_link)
        return QStringLiteral("os arquivos estão em discos diferentes");
    if (c == std::errc::too_many_symbolic_link_levels)
        return QStringLiteral("links simbólicos demais");
    if (c == std::errc::io_error)
        return QStringLiteral("erro de leitura ou gravação no disco");
    if (c == std::errc::not_enough_memory)
        return QStringLiteral("memória insuficiente");
    // An unlisted code is shown by its raw number.
    return QStringLiteral("erro %1 do sistema de arquivos").arg(error.value());
}

QString wholeFileFailure(const QString& path, const QByteArray& bytes)
{
    // Checked before the write, so permissions are set only on a file this call creates.
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // QSaveFile buffers: a write that fits the buffer fails only when it is flushed, and commit()
    // does not always say so. Flush and sync here, and commit only what is known to be on disk.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        const int code = errno;
        const QString why =
            code ? fileSystemErrorText(std::error_code(code, std::generic_category())) : file.errorString();
        // Discards the temporary file, so the old file stays as it was.
        file.cancelWriting();
        return why;
    }
    // The data must be on disk before the rename, or a crash could leave the name holding a short
    // file.
    if (!syncFileHandle(file.handle())) {
        const QString why = fileSystemErrorText(std::error_code(errno, std::generic_category()));
        file.cancelWriting();
        return why;
    }
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                            QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // The rename over the target happens here.
    if (!file.commit())
        return file.errorString();
    // Runs after the rename so that the rename itself is durable; when it fails, the new file is
    // already in place but a failure is reported.
    if (!syncFolderEntries(QFileInfo(path).absolutePath()))
        return QStringLiteral("a pasta não pôde ser sincronizada");
    return QString();
}

QString writeWholeFile(const QString& path, const QByteArray& bytes)
{
    const QString why = wholeFileFailure(path, bytes);
    // A failure reading "permissão negada" on cfg.ini becomes "não foi possível gravar cfg.ini:
    // permissão negada".
    return why.isEmpty() ? QString() : QStringLiteral("não foi possível gravar %1: %2").arg(path, why);
}
