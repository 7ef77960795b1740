// Quimbelo.ini, read at every start before any window: whatever it holds, the settings come out
// usable or with a message, never a crash, a hang or a runaway allocation. The updater keeps the
// embedded database these settings name out of any release.

#include "FuzzSupport.h"

#include "app/settings/Settings.h"
#include "update/uAutoUpdate.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ScratchFolder folder;
    const QString ini = folder.file(QStringLiteral("Quimbelo.ini"));
    fuzz::ScratchFolder::writeFile(ini, fuzz::bytes(data, size));

    const AppSettings settings = AppSettings::load(ini, folder.path());
    if (!settings.webStartPage.isEmpty())
        fuzz::require(settings.webStartPage.isValid() &&
                          settings.webStartPage.scheme() == QLatin1String("https"),
                      "the start page is an https address");
    fuzz::require(settings.update.port >= 1 && settings.update.port <= 65535, "the update port is a port");
    fuzz::require(settings.adminRefreshSeconds >= 0 && settings.adminRefreshSeconds <= 3600,
                  "the refresh interval lies within its bounds");
    fuzz::require(!settings.database.sqliteFile.isEmpty(), "the embedded database has a file name");

    reservedReleaseNames(folder.path(), settings.database.sqliteFile);
    return 0;
}
