// update.journal, read at every start before the login dialog: an install cut short is finished or
// undone from it. Each input is the journal of a program folder left as an install that stopped
// after placing its program: the new program in place, the old one kept aside, the menu entry still
// staged. Whatever the journal says, the recovery stays inside the folder, and when it reports
// nothing wrong it has left no journal behind (one left would refuse every later update).

#include "FuzzSupport.h"

#include "update/ReleaseInstaller.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ScratchFolder folder;
    using fuzz::ScratchFolder;
    ScratchFolder::writeFile(folder.file(QStringLiteral("Quimbelo")), "new program\n");
    ScratchFolder::writeFile(folder.file(QStringLiteral("versionLocal.ini")),
                             "[version]\r\nnumber=1.0.12\r\n");
    ScratchFolder::writeFile(folder.file(QStringLiteral("update.staging/old/Quimbelo")), "old program\n");
    ScratchFolder::writeFile(folder.file(QStringLiteral("update.staging/new/desktop/quimbelo.desktop")),
                             "[Desktop Entry]\n");
    const QString journal = folder.file(ReleaseInstaller::journalFileName());
    ScratchFolder::writeFile(journal, fuzz::bytes(data, size));

    const QString problem = finishInterruptedInstall(folder.path());
    if (problem.isEmpty())
        fuzz::require(!QFileInfo::exists(journal), "a recovery that reports nothing leaves no journal");
    return 0;
}
