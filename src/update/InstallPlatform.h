#pragma once

// What installing a release does differently from one system to another. The build picks the
// implementation: InstallPlatform_unix.cpp or InstallPlatform_win.cpp. Private to src/update.

#include <QString>

#include <filesystem>

namespace InstallPlatform {

// How the file system compares names: Windows ignores letter case.
Qt::CaseSensitivity fileNameCase();
// What the file name of a program ends with: ".exe" on Windows, nothing elsewhere.
QString executableSuffix();

std::filesystem::path toFs(const QString& path);
QString fromFs(const std::filesystem::path& path);

// A regular file in the format this system runs programs in.
bool isProgramFile(const QString& path);
// Gives an unpacked file the permissions the install allows; an empty text, or why it failed.
QString setUnpackedMode(const QString& target, quint32 archiveMode, bool isExecutable);
// Whether the file of a running program can only be renamed (not replaced, nor given a second
// name), so that setting it aside must move it.
bool runningProgramOnlyMoves();
// Puts the staged files' contents on disk; throws AppError when the system says it could not.
void syncStagedData(const QString& folder);

} // namespace InstallPlatform
