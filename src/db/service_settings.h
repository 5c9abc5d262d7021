#pragma once

#include "db/connection_settings.h"

#include <QString>

namespace bathsrv {

// The service's read of system.ini (section SETTING): servername ("."), database ("zy_sos"),
// username ("sa"), password (empty), and the additions driver ("sqlserver" or "sqlite",
// default sqlserver), odbcdriver (default empty: the best SQL Server driver installed) and
// encrypt ("no" or "yes", default no).
// Returns false, leaving `settings` unchanged, when the file does not exist.
bool readServiceSettings(const QString& iniPath, ConnectionSettings& settings);

}  // namespace bathsrv
