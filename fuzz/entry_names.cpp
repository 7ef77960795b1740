// The names inside a release archive, checked before anything is written: a name either becomes a
// relative path that stays in the program folder and that every system holds the same way, or it
// is refused with a reason. The install journal checks its names against the same rule, so a path
// it gives must come out of it unchanged.

#include "FuzzSupport.h"

#include "update/ReleaseEntryNames.h"

#include <QStringList>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // As the archive's reader passes it on: libzip's name, in UTF-8.
    const QString name = QString::fromUtf8(fuzz::bytes(data, size));
    QString problem;
    const std::optional<QString> path = releaseEntryPath(name, &problem);
    if (!path) {
        fuzz::require(!problem.isEmpty(), "a refused name has a reason");
        fuzz::require(shownEntryName(name).size() <= 80 + 1 + 40 + 3, "a shown name stays short");
        return 0;
    }
    fuzz::require(!path->isEmpty() && !path->startsWith(u'/') && !path->contains(u'\\') &&
                      !path->contains(u':'),
                  "an accepted name is relative");
    fuzz::require(path->toUtf8().size() <= kMaxReleasePathBytes, "an accepted path is not too long");
    const QStringList parts = path->split(u'/');
    fuzz::require(parts.size() <= kMaxReleaseDepth, "an accepted path is not too deep");
    for (const QString& part : parts)
        fuzz::require(!part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..") &&
                          part.toUtf8().size() <= kMaxReleaseNameBytes,
                      "every part of an accepted path is a plain name");
    fuzz::require(releaseEntryPath(*path) == *path, "an accepted path is accepted unchanged");
    return 0;
}
