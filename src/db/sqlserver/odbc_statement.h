#pragma once

#include <QString>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>

namespace bathsrv::odbc {

// One statement handle on a connection, freed on every way out of a call. Every failure is
// raised as a Failure with the driver's message and the kind its diagnostics mean.
class Statement final {
public:
    // `timeoutSeconds` > 0: the driver cancels a batch still running after that long.
    Statement(SQLHDBC dbc, int timeoutSeconds);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    SQLHSTMT handle() const { return m_stmt; }

    [[noreturn]] void raise(const char* call, SQLRETURN rc) const;

    // Runs the batch. True when its first result is there to look at; false when the batch
    // produced nothing the driver can describe (SQL_NO_DATA: a searched update or delete that
    // touched no row).
    bool run(const QString& sql);
    // Steps to the next result of the batch; false when there is none. An error of a later
    // statement of the batch surfaces here.
    bool next();
    // Steps over every remaining result, so their errors surface.
    void drain();
    SQLSMALLINT columnCount() const;

private:
    SQLHDBC m_dbc;
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
};

}  // namespace bathsrv::odbc
