/*
 * Implements what the install steps share: Portuguese texts for app and standard-library
 * exceptions, paths under the staging folder's "new" and "old" branches, a presence test that does
 * not follow links, and the two moves. setAside keeps an old file under "old" by a hard link,
 * falling back to copy-then-rename for the executable or to a plain rename. The fault hook is one
 * function-local static that both faultPoint and ReleaseInstaller::setFaultHook reach.
 */
#include "InstallFiles.h"

#include "ReleaseEntryNames.h"
#include "ReleaseInstaller.h"
#include "app/common/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <new>

namespace fs = std::filesystem;

namespace InstallFiles {

QString fsErrorText(const std::error_code& ec)
{
    return fileSystemErrorText(ec);
}

QString errorText(const std::exception& error)
{
    if (const auto* app = dynamic_cast<const AppError*>(&error))
        return app->message();
    // filesystem_error derives from system_error, so it must be tested first or its path would be
    // lost from the text.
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

QString systemErrorText()
{
    // Reads errno when called, so the call must follow the failing C call directly.
    return fileSystemErrorText(std::error_code(errno, std::generic_category()));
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
    // symlink_status counts a dangling link as present; a status error yields file_type::none and
    // reads as absent.
    return fs::exists(fs::symlink_status(path, ec));
}

void removeStagingFolder(const QString& folder)
{
    std::error_code ec;
    fs::remove_all(toFs(folder + ReleaseInstaller::stagingFolderName()), ec);
}

void renameOrThrow(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec)
        throw AppError(QStringLiteral("não foi possível mover %1 para %2: %3")
                           .arg(fromFs(from), fromFs(to), fsErrorText(ec)));
}

void setAside(const fs::path& target, const fs::path& aside, bool executable)
{
    std::error_code ec;
    // A failure here is left to show up in the link, copy or rename below.
    fs::create_directories(aside.parent_path(), ec);
    if (executable && InstallPlatform::runningProgramOnlyMoves()) {
        renameOrThrow(target, aside);
        return;
    }
    ec.clear();
    // The target keeps its name and the aside name points at the same file.
    fs::create_hard_link(target, aside, ec);
    if (!ec)
        return;
    if (executable) {
        // The copy goes to ".part" first and is renamed after, so the aside name never holds half
        // a copy; a stale part is removed before copying.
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
    // Any other file is moved, which frees its name.
    renameOrThrow(target, aside);
}

namespace {

ReleaseInstaller::FaultHook& faultHook()
{
    static ReleaseInstaller::FaultHook hook;
    return hook;
}

} // namespace

void faultPoint(const QString& point)
{
    if (faultHook())
        faultHook()(point);
}

QString ancestor(const QString& path, int drop)
{
    qsizetype end = path.size();
    // With "a/b/c", dropping 1 gives "a/b" and dropping 2 gives "a"; with no slash left,
    // lastIndexOf gives −1, clamped to 0, so the result is "".
    for (int i = 0; i < drop && end > 0; ++i)
        end = std::max<qsizetype>(path.lastIndexOf(u'/', end - 1), 0);
    return path.left(end);
}

} // namespace InstallFiles

void ReleaseInstaller::setFaultHook(FaultHook hook)
{
    InstallFiles::faultHook() = std::move(hook);
}
