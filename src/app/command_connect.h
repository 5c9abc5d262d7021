#pragma once

namespace bathsrv {

class TDMMain;

// Connects the way the service does and prints what went wrong: the fixed failure text on
// stdout, the driver's own words on stderr; the SQL Server driver it uses goes to stderr too.
// Returns kExitOk, or kExitNoDatabase.
int connectForCommand(TDMMain& dm);

}  // namespace bathsrv
