/*
 * Runs one SQL batch on a statement handle of its own and walks through the results it produces.
 * The order is run(), then columnCount() and the rows of the current result, then next() or
 * drain(); moving on discards rows not yet fetched. Diagnostics are read while the handle still
 * exists, since freeing it destroys them.
 */
#include "db/sqlserver/odbc_statement.h"

#include "db/sqlserver/odbc_diagnostics.h"
#include "db/sqlserver/odbc_text.h"

#include <sqlext.h>

#include <cstdint>

namespace bathsrv::odbc {

Statement::Statement(SQLHDBC dbc, int timeoutSeconds) : m_dbc(dbc)
{
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_stmt);
    if (!SQL_SUCCEEDED(rc)) {
        m_stmt = SQL_NULL_HSTMT;
        raiseFrom(SQL_HANDLE_DBC, dbc, dbc, "SQLAllocHandle", rc);
    }
    if (timeoutSeconds > 0) {
        rc = SQLSetStmtAttrW(m_stmt, SQL_ATTR_QUERY_TIMEOUT,
                             reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(timeoutSeconds)), SQL_IS_UINTEGER);
        if (!SQL_SUCCEEDED(rc)) {
            // Freed here: the destructor does not run for a constructor that raises.
            const std::vector<OdbcDiagnostic> records = readDiagnostics(SQL_HANDLE_STMT, m_stmt);
            // Comes after the records are copied out, as they vanish with the handle.
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
            m_stmt = SQL_NULL_HSTMT;
            throw Failure(messageOf(records, "SQLSetStmtAttr", rc), odbcFailureKind(records, connectionDead(dbc)));
        }
    }
}

Statement::~Statement()
{
    if (m_stmt != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
}

void Statement::raise(const char* call, SQLRETURN rc) const
{
    raiseFrom(SQL_HANDLE_STMT, m_stmt, m_dbc, call, rc);
}

bool Statement::run(const QString& sql)
{
    std::vector<SQLWCHAR> text = toWide(sql);
    // The length is given in UTF-16 units without the terminator, so the driver does not search
    // for the end of the text.
    const SQLRETURN rc = SQLExecDirectW(m_stmt, text.data(), SQLINTEGER(sql.size()));
    // False speaks for the first statement only; a later one in the batch may still have a result,
    // which next() finds.
    if (rc == SQL_NO_DATA)
        return false;
    if (!SQL_SUCCEEDED(rc))
        raise("SQLExecDirect", rc);
    return true;
}

bool Statement::next()
{
    const SQLRETURN rc = SQLMoreResults(m_stmt);
    if (rc == SQL_NO_DATA)
        return false;
    if (!SQL_SUCCEEDED(rc))
        raise("SQLMoreResults", rc);
    return true;
}

void Statement::drain()
{
    while (next()) {
    }
}

SQLSMALLINT Statement::columnCount() const
{
    // Stays 0 for a result without columns, such as the row count of an update.
    SQLSMALLINT count = 0;
    const SQLRETURN rc = SQLNumResultCols(m_stmt, &count);
    if (!SQL_SUCCEEDED(rc))
        raise("SQLNumResultCols", rc);
    return count;
}

}  // namespace bathsrv::odbc
