// versionLocal.ini and versionFTP.ini: the installed version, and the one the server publishes
// (a copy of which becomes the installed one on a first install by hand). Read as the updater reads
// them, compared, then the installed file receives a new number as a finished install writes it:
// that number must be the one read back, or the console would install the same release forever.

#include "FuzzSupport.h"

#include "update/IniFile.h"
#include "update/VersionNumber.h"

#include <QStringList>

namespace {
const QString kSection = QStringLiteral("version");
const QString kKey = QStringLiteral("number");
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ScratchFolder folder;
    const QString local = folder.file(QStringLiteral("versionLocal.ini"));
    fuzz::ScratchFolder::writeFile(local, fuzz::bytes(data, size));

    const QString text = IniFile(local).ReadString(kSection, kKey, QString());
    const QList<quint64> version = parseVersion(text);
    fuzz::require(compareVersions(version, version) == 0, "a version equals itself");
    // The same bytes as the server's file: never newer than themselves.
    fuzz::require(!isNewerRelease(text, text), "a release is not newer than itself");
    if (!version.isEmpty())
        fuzz::require(isNewerRelease(text + QStringLiteral(".1"), text), "one more part is newer");

    const QString next = QStringLiteral("1.0.13");
    IniFile(local).WriteString(kSection, kKey, next);
    fuzz::require(IniFile(local).ReadString(kSection, kKey, QString()) == next,
                  "the version written is the version read back");
    return 0;
}
