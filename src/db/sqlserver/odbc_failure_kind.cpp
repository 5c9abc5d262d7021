#include "db/sqlserver/odbc_failure_kind.h"

#include <algorithm>
#include <array>

namespace bathsrv {

namespace {

// FreeTDS reports a broken link under its own message numbers, several of them with SQLSTATE
// 42000 (it gives that to any client error it has no state for): out of sync, connection
// failed, read failed, write failed, socket, unable to connect, unexpected EOF, bad token.
constexpr std::array<int, 8> kFreeTdsLinkErrors = {20001, 20002, 20004, 20006, 20008, 20009, 20017, 20020};

// SQL Server: chosen as deadlock victim; lock request time-out (SET LOCK_TIMEOUT).
constexpr std::array<int, 2> kServerBusyErrors = {1205, 1222};

bool contains(const auto& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

FailureKind odbcFailureKind(const std::vector<OdbcDiagnostic>& records, bool connectionDead)
{
    for (const OdbcDiagnostic& r : records) {
        if (r.state.startsWith(QLatin1String("08")) || r.state == QLatin1String("HYT01")
            || contains(kFreeTdsLinkErrors, r.native))
            return FailureKind::ConnectionLost;
    }
    if (connectionDead)
        return FailureKind::ConnectionLost;
    for (const OdbcDiagnostic& r : records) {
        if (r.state == QLatin1String("HYT00") || r.state == QLatin1String("HY008") || r.state == QLatin1String("40001")
            || contains(kServerBusyErrors, r.native))
            return FailureKind::Busy;
    }
    return FailureKind::General;
}

}  // namespace bathsrv
