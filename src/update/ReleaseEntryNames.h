#pragma once

// The rules a name inside a release must keep, whichever system the program runs on.

#include <QString>

#include <optional>

// What a name in a release may be at most: one component, the whole relative path, and how many
// folders deep. Every file system the program runs on holds such names.
constexpr int kMaxReleaseNameBytes = 255;
constexpr int kMaxReleasePathBytes = 1024;
constexpr int kMaxReleaseDepth = 64;

// A name as a message shows it: a very long one is cut in the middle.
QString shownEntryName(const QString& name);

// The relative path ("lib/a.dll") an archive entry name stands for, with "\" read as "/"; nothing
// when the name could leave the folder it is unpacked into (absolute names, drive letters, ".."),
// is longer or deeper than the limits above, is one that some system the program runs on would
// refuse or read as another name (trailing dots or blanks, device names such as "CON" or "LPT1",
// reserved or control characters), or is otherwise unusable. *problem receives the reason.
std::optional<QString> releaseEntryPath(const QString& entryName, QString* problem = nullptr);
