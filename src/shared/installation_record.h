#pragma once

#include <string>

namespace bathsrv {

// The record the Windows installer leaves beside the programs it installs: an INI file that
// names the data folder the installed programs work in (their application folder), so that
// nothing is written under Program Files, which a standard user may not write. It is written by
// the installer alone (an administrator), lies in the program folder, which only administrators
// may change, and goes with the files at uninstall. A copy of the programs without it keeps its
// own folder.
//
//   [bathsrv]
//   DataFolder=C:\ProgramData\bathsrv
//
// Plain strings (UTF-8) so that the Service Control Manager layer, which has no Qt, reads it
// too.
inline constexpr char kInstallationRecordFile[] = "installation.ini";

// The data folder named by the record in `programFolder`, without a trailing separator; empty
// when the folder holds no record, or the record names no absolute folder. Linux: always empty
// (the Debian package names its folder with --app-dir).
std::string recordedDataFolder(const std::string& programFolder);

}  // namespace bathsrv
