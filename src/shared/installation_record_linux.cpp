/*
 * Reads nothing and names no folder, whatever program folder is given.
 */
#include "shared/installation_record.h"

namespace bathsrv {

std::string recordedDataFolder(const std::string& programFolder)
{
    (void)programFolder;
    return {};
}

}  // namespace bathsrv
