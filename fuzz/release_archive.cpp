// update.zip as it arrives from the server: the end record read before libzip parses anything,
// every entry's name, kind and size, then the unpacking into the staging folder, as the updater
// stages a release in its program folder with the default limits. A refused archive leaves no
// staging folder; an accepted one leaves every file it lists staged, inside the program folder.

#include "FuzzSupport.h"

#include "app/settings/Settings.h"
#include "update/ReleaseInstaller.h"
#include "update/ReleaseVerifier.h"
#include "update/uAutoUpdate.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ScratchFolder folder;
    const QString archive = folder.file(QStringLiteral("update.zip"));
    fuzz::ScratchFolder::writeFile(archive, fuzz::bytes(data, size));
    const QString staging = folder.file(ReleaseInstaller::stagingFolderName());

    const UpdateSettings defaults;
    ReleaseVerifier verifier(folder.path());
    verifier.setMaxBytes(defaults.maxSizeMiB * 1024 * 1024);
    verifier.setMaxEntries(defaults.maxFiles);
    verifier.setReservedNames(reservedReleaseNames(folder.path(), QString()));
    ReleaseInstaller installer(folder.path(), updateExecutableName(), updateBackupName(),
                               QStringLiteral("versionLocal.ini"));
    const ReleaseVerdict verdict = verifier.checkArchive(installer, archive);
    if (!verdict.accepted()) {
        // QUIMBELO_FUZZ_TRACE=1 tells why, for looking into an input.
        if (qEnvironmentVariableIsSet("QUIMBELO_FUZZ_TRACE"))
            std::fprintf(stderr, "refused: %s\n", qPrintable(verdict.refusal));
        fuzz::require(!verdict.refusal.isEmpty(), "a refusal says why");
        fuzz::require(!QFileInfo::exists(staging), "a refused archive leaves no staging folder");
        return 0;
    }
    const QStringList staged = installer.stagedFiles();
    fuzz::require(staged.contains(updateExecutableName()), "an accepted release holds the program");
    for (const QString& path : staged)
        fuzz::require(QFileInfo::exists(staging + QStringLiteral("/new/") + path),
                      "every entry of an accepted release is staged");
    return 0;
}
