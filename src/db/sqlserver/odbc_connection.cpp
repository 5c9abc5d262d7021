#include "db/sqlserver/odbc_connection.h"

#include "db/sqlserver/odbc_diagnostics.h"
#include "db/sqlserver/odbc_statement.h"
#include "db/sqlserver/odbc_text.h"
#include "db/sqlserver/odbc_values.h"
#include "shared/failure.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace bathsrv {

using odbc::raiseClosed;
using odbc::raiseFrom;
using odbc::readDiagnostics;
using odbc::messageOf;
using odbc::toWide;

struct OdbcConnection::Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
};

namespace {

void freeHandles(SQLHENV& env, SQLHDBC& dbc)
{
    if (dbc != SQL_NULL_HDBC) {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        dbc = SQL_NULL_HDBC;
    }
    if (env != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        env = SQL_NULL_HENV;
    }
}

void setUInt(SQLHDBC dbc, SQLINTEGER attribute, SQLULEN value, SQLRETURN& rc)
{
    rc = SQLSetConnectAttrW(dbc, attribute, reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(value)),
                            SQL_IS_UINTEGER);
}

}  // namespace

OdbcConnection::OdbcConnection(QString connectionString, int loginTimeoutSeconds, int statementTimeoutSeconds,
                               int lockTimeoutMs)
    : m_connectionString(std::move(connectionString)), m_loginTimeoutSeconds(loginTimeoutSeconds),
      m_statementTimeoutSeconds(statementTimeoutSeconds), m_lockTimeoutMs(lockTimeoutMs)
{
}

OdbcConnection::~OdbcConnection()
{
    close();
}

void OdbcConnection::open()
{
    if (m_h)
        return;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    auto fail = [&env, &dbc](SQLSMALLINT handleType, SQLHANDLE handle, const char* call, SQLRETURN rc) {
        const QString message = messageOf(readDiagnostics(handleType, handle), call, rc);
        freeHandles(env, dbc);
        throw Failure(message, FailureKind::ConnectionLost);
    };

    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    if (!SQL_SUCCEEDED(rc)) {
        env = SQL_NULL_HENV;
        fail(SQL_HANDLE_ENV, SQL_NULL_HANDLE, "SQLAllocHandle", rc);
    }
    rc = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(std::uintptr_t(SQL_OV_ODBC3)), 0);
    if (!SQL_SUCCEEDED(rc))
        fail(SQL_HANDLE_ENV, env, "SQLSetEnvAttr", rc);
    rc = SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SQL_SUCCEEDED(rc)) {
        dbc = SQL_NULL_HDBC;
        fail(SQL_HANDLE_ENV, env, "SQLAllocHandle", rc);
    }
    // Without a login limit a host that takes the connection but never answers holds the
    // service for minutes.
    if (m_loginTimeoutSeconds > 0) {
        setUInt(dbc, SQL_ATTR_LOGIN_TIMEOUT, SQLULEN(m_loginTimeoutSeconds), rc);
        if (!SQL_SUCCEEDED(rc))
            fail(SQL_HANDLE_DBC, dbc, "SQLSetConnectAttr", rc);
    }

    std::vector<SQLWCHAR> text = toWide(m_connectionString);
    rc = SQLDriverConnectW(dbc, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc))
        fail(SQL_HANDLE_DBC, dbc, "SQLDriverConnect", rc);

    m_h = new Handles{env, dbc};
    m_inTransaction = false;
    limitLockWaits();
}

void OdbcConnection::limitLockWaits()
{
    if (m_lockTimeoutMs <= 0)
        return;
    // A statement cancelled by the time-out makes the driver wait for the server to confirm;
    // a server that is slow to, makes FreeTDS give up on the whole connection. A lock wait that
    // the server itself ends first fails the statement (error 1222) and keeps the connection.
    // A server that refuses the setting is still used, the statement time-out alone applying.
    try {
        odbc::Statement st(m_h->dbc, m_statementTimeoutSeconds);
        st.run(QStringLiteral("SET LOCK_TIMEOUT %1").arg(m_lockTimeoutMs));
        st.drain();
    } catch (const Failure& failure) {
        if (failure.isConnectionLost()) {
            close();
            throw;
        }
    }
}

void OdbcConnection::close()
{
    if (!m_h)
        return;
    if (m_inTransaction) {
        SQLEndTran(SQL_HANDLE_DBC, m_h->dbc, SQL_ROLLBACK);
        // Some drivers refuse to disconnect while manual commit mode is on.
        SQLRETURN ignored = SQL_SUCCESS;
        setUInt(m_h->dbc, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, ignored);
    }
    m_inTransaction = false;
    SQLDisconnect(m_h->dbc);
    freeHandles(m_h->env, m_h->dbc);
    delete m_h;
    m_h = nullptr;
}

bool OdbcConnection::isOpen() const
{
    return m_h != nullptr;
}

void OdbcConnection::execute(const QString& sql)
{
    if (!m_h)
        raiseClosed();
    odbc::Statement st(m_h->dbc, m_statementTimeoutSeconds);
    st.run(sql);
    st.drain();
}

ResultSet OdbcConnection::query(const QString& sql)
{
    if (!m_h)
        raiseClosed();
    odbc::Statement st(m_h->dbc, m_statementTimeoutSeconds);
    bool more = st.run(sql);
    if (!more)
        more = st.next();
    while (more) {
        if (const SQLSMALLINT columns = st.columnCount(); columns > 0) {
            ResultSet result = odbc::fetchAll(st, columns);
            st.drain();
            return result;
        }
        more = st.next();
    }
    throw Failure(noResultSetMessage());
}

bool OdbcConnection::inTransaction() const
{
    return m_h && m_inTransaction;
}

void OdbcConnection::beginTransaction()
{
    if (!m_h)
        raiseClosed();
    if (m_inTransaction)
        throw Failure(QStringLiteral("A transaction is already open on this connection"));
    SQLRETURN rc = SQL_SUCCESS;
    setUInt(m_h->dbc, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, rc);
    if (!SQL_SUCCEEDED(rc))
        raiseFrom(SQL_HANDLE_DBC, m_h->dbc, m_h->dbc, "SQLSetConnectAttr", rc);
    m_inTransaction = true;
}

void OdbcConnection::commit()
{
    if (!m_h)
        raiseClosed();
    if (!m_inTransaction)
        throw Failure(QStringLiteral("No transaction is open on this connection"));
    // A failed commit leaves the transaction open, so the caller can still roll it back.
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, m_h->dbc, SQL_COMMIT);
    if (!SQL_SUCCEEDED(rc))
        raiseFrom(SQL_HANDLE_DBC, m_h->dbc, m_h->dbc, "SQLEndTran", rc);
    m_inTransaction = false;
    setUInt(m_h->dbc, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, rc);
    if (!SQL_SUCCEEDED(rc))
        raiseFrom(SQL_HANDLE_DBC, m_h->dbc, m_h->dbc, "SQLSetConnectAttr", rc);
}

void OdbcConnection::rollback()
{
    if (!m_h)
        raiseClosed();
    // A rollback after a failure may find the transaction already ended (the connection reset
    // it); there is nothing to undo then.
    if (!m_inTransaction)
        return;
    // Whether or not the server heard it, nothing of the transaction is committed afterwards:
    // the connection goes back to committing each statement either way.
    const SQLRETURN ended = SQLEndTran(SQL_HANDLE_DBC, m_h->dbc, SQL_ROLLBACK);
    const std::vector<OdbcDiagnostic> endDiagnostics =
        SQL_SUCCEEDED(ended) ? std::vector<OdbcDiagnostic>{} : readDiagnostics(SQL_HANDLE_DBC, m_h->dbc);
    m_inTransaction = false;
    SQLRETURN rc = SQL_SUCCESS;
    setUInt(m_h->dbc, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, rc);
    if (!SQL_SUCCEEDED(ended))
        throw Failure(messageOf(endDiagnostics, "SQLEndTran", ended),
                      odbcFailureKind(endDiagnostics, odbc::connectionDead(m_h->dbc)));
    if (!SQL_SUCCEEDED(rc))
        raiseFrom(SQL_HANDLE_DBC, m_h->dbc, m_h->dbc, "SQLSetConnectAttr", rc);
}

}  // namespace bathsrv
