/*
 * Works out where the mirrors are kept: the folder that is set, else one under the running
 * account's data folder.
 */
#include "CorvantaData/GitHost/MirrorSettings.h"

#include "CorvantaData/Platform/WorkspacePaths.h"

namespace corvanta {

std::string MirrorSettings::mirrorsFolder() const {
    if (folder)
        return *folder;
    auto account = WorkspacePaths::Account::running();
    // An unset or relative data home falls back to ".local/share" in the home directory.
    bool usable = account.dataHome && account.dataHome->starts_with('/');
    auto dataHome = usable ? *account.dataHome : account.homeDirectory + "/.local/share";
    return dataHome + "/Corvanta/mirrors";
}

} // namespace corvanta
