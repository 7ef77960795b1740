#pragma once

// What the pieces of the release install share (the archive's unpacking, the install's moves, the
// journal and its recovery): file names between Qt and the standard library (as this system
// spells them, see InstallPlatform.h), error texts for the attendant, the staging folder's layout, the two
// moves both an install and its undo make, and the points where tests stop an install. Private to src/update.

#include "InstallPlatform.h"

#include <QHash>
#include <QPair>
#include <QString>

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace InstallFiles {

using InstallPlatform::fileNameCase;
using InstallPlatform::fromFs;
using InstallPlatform::toFs;

QString fsErrorText(const std::error_code& ec);
// An error's text for the attendant: file-system and memory errors from the standard library
// are told in Portuguese, never in the library's own English.
QString errorText(const std::exception& error);
QString systemErrorText();

// The staging folder ("update.staging/") inside `folder`; the release is unpacked under its "new"
// branch, and old files are kept under its "old" branch while an install is under way.
QString stagingRoot(const QString& folder);
std::filesystem::path newPath(const QString& folder, const QString& relative);
std::filesystem::path oldPath(const QString& folder, const QString& relative);
bool present(const std::filesystem::path& path);
void removeStagingFolder(const QString& folder);

void renameOrThrow(const std::filesystem::path& from, const std::filesystem::path& to);
// Keeps the old file under the staging folder while its name stays taken: a second name for the
// same file where the file system allows, otherwise a copy (the executable) or a move.
void setAside(const std::filesystem::path& target, const std::filesystem::path& aside, bool executable);

// Calls the tests' fault hook, if one is set, at a named point of an install.
void faultPoint(const QString& point);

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
QString ancestor(const QString& path, int drop);

} // namespace InstallFiles
