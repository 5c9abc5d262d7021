/*
 * Turns the records a failed ODBC call leaves on a handle into one Failure. raiseFrom copies the
 * records first, then joins their texts into the message and derives the kind from their codes and
 * the driver's dead-connection flag. The copy has to come first, because the next ODBC call on a
 * handle discards the records it held.
 */
#include "db/sqlserver/odbc_diagnostics.h"

#include "db/connection_failure.h"
#include "db/sqlserver/odbc_text.h"

#include <QStringList>

#include <sqlext.h>

namespace bathsrv::odbc {

std::vector<OdbcDiagnostic> readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    std::vector<OdbcDiagnostic> records;
    if (handle == SQL_NULL_HANDLE)
        return records;
    // A driver in trouble may repeat itself endlessly; a few dozen records say all there is.
    for (SQLSMALLINT record = 1; record <= 64; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::vector<SQLWCHAR> text(1024, SQLWCHAR(0));
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, text.data(),
                                      SQLSMALLINT(text.size()), &length);
        // The reported length leaves out the terminator, so 1024 units already overflow the first
        // buffer. A 1500-unit message is read again, under the same record number, into 1501
        // units.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= SQLSMALLINT(text.size())) {
            text.assign(size_t(length) + 1, SQLWCHAR(0));
            rc = SQLGetDiagRecW(handleType, handle, record, state, &native, text.data(),
                                SQLSMALLINT(text.size()), &length);
        }
        // SQL_NO_DATA past the last record ends the loop here, as does a failed read; the records
        // gathered so far are kept.
        if (!SQL_SUCCEEDED(rc))
            break;
        records.push_back({fromWide(state, 5), int(native), fromWide(text.data(), unitsWithin(length, text.size()))});
    }
    return records;
}

QString messageOf(const std::vector<OdbcDiagnostic>& records, const char* call, SQLRETURN rc)
{
    QStringList messages;
    for (const OdbcDiagnostic& r : records)
        messages << r.message;
    if (!messages.isEmpty())
        return messages.join(QLatin1Char('\n'));
    return QStringLiteral("%1 failed (ODBC return code %2) without a diagnostic message")
        .arg(QLatin1String(call))
        .arg(int(rc));
}

bool connectionDead(SQLHDBC dbc)
{
    if (dbc == SQL_NULL_HDBC)
        return true;
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc = SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr);
    // A driver that cannot answer the question counts as alive, which leaves the kind to the
    // records alone.
    return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

void raiseFrom(SQLSMALLINT handleType, SQLHANDLE handle, SQLHDBC dbc, const char* call, SQLRETURN rc)
{
    std::vector<OdbcDiagnostic> records = readDiagnostics(handleType, handle);
    // Must precede connectionDead(), whose call on the connection handle would clear the records
    // sought here.
    if (records.empty() && handleType != SQL_HANDLE_DBC)
        records = readDiagnostics(SQL_HANDLE_DBC, dbc);
    throw Failure(messageOf(records, call, rc), odbcFailureKind(records, connectionDead(dbc)));
}

void raiseClosed()
{
    throw Failure(failure_text::disconnected(), FailureKind::ConnectionLost);
}

}  // namespace bathsrv::odbc
