#pragma once

#include "db/connection_settings.h"
#include "db/sql_connection.h"
#include "shared/app_directory.h"

#include <memory>

namespace bathsrv {

enum class OpenMode {
    Existing,         // the service: a missing SQLite file is a failed connect
    CreateIfMissing,  // init-db: a missing SQLite file is created
};

// Seconds a SQL Server login may take before the attempt fails.
inline constexpr int kServiceLoginTimeoutSeconds = 4;

// A closed connection for the settings. SQLite paths are relative to the application
// directory unless absolute. Raises for an unknown driver.
std::unique_ptr<SqlConnection> createConnection(const ConnectionSettings& settings, const AppDirectory& appDir,
                                                OpenMode mode, int loginTimeoutSeconds = kServiceLoginTimeoutSeconds);

}  // namespace bathsrv
