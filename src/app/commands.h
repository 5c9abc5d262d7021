#pragma once

#include "shared/app_directory.h"

namespace bathsrv {

// Exit codes of the commands.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailures = 1,   // the work ran, but something failed (each failure was printed)
    kExitUsage = 2,
    kExitNoDatabase = 3, // system.ini missing, or the database could not be opened
};

// Connects as the service does and creates the tables that are missing; prints what it did.
int runInitDb(const AppDirectory& appDir);

// Connects as the service does and runs billing passes from the first page until a pass finds
// an empty page, printing every service-log line.
int runBill(const AppDirectory& appDir);

}  // namespace bathsrv
