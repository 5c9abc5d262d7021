#pragma once

#include "shared/failure.h"

#include <QString>

#include <vector>

namespace bathsrv {

// One diagnostic record of an ODBC call: SQLSTATE, the native error number (the server's
// message number, or the driver's own number for its client-side errors) and the text.
struct OdbcDiagnostic {
    QString state;
    int native = 0;
    QString message;
};

// What the records of a failed ODBC call mean, from their SQLSTATEs and native numbers only:
// - ConnectionLost: SQLSTATE class 08, HYT01 (the link timed out), FreeTDS's own numbers for a
//   broken link (20001, 20002, 20004, 20006, 20008, 20009, 20017, 20020), or `connectionDead`
//   (the driver reports the connection dead, whatever the records say);
// - Busy: HYT00 (statement time-out), HY008 (cancelled), 40001 (deadlock victim), native 1205
//   (deadlock) and 1222 (lock request time-out);
// - General: everything else (syntax, missing object or column, constraint, conversion...).
FailureKind odbcFailureKind(const std::vector<OdbcDiagnostic>& records, bool connectionDead);

}  // namespace bathsrv
