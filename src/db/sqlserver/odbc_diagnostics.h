#pragma once

#include "db/sqlserver/odbc_failure_kind.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>

#include <vector>

namespace bathsrv::odbc {

// The diagnostic records a failed call left on the handle (at most a few dozen).
std::vector<OdbcDiagnostic> readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// The records' messages, one per line, as the driver wrote them; a plain note naming the call
// when the driver left none.
QString messageOf(const std::vector<OdbcDiagnostic>& records, const char* call, SQLRETURN rc);

// Whether the driver reports the connection dead (a null handle counts as dead).
bool connectionDead(SQLHDBC dbc);

// Raises the failure of `call` with the handle's diagnostics (falling back to the connection
// handle's, where some drivers leave statement failures) and the kind they mean.
[[noreturn]] void raiseFrom(SQLSMALLINT handleType, SQLHANDLE handle, SQLHDBC dbc, const char* call, SQLRETURN rc);

// The failure of a call on a connection that is not open.
[[noreturn]] void raiseClosed();

}  // namespace bathsrv::odbc
