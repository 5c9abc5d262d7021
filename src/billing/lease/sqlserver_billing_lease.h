#pragma once

#include "billing/lease/billing_lease.h"

namespace bathsrv {

class SqlConnection;

// The billing lease of a SQL Server database: an exclusive application lock "bathsrv billing",
// owned by the session of the service's own connection. The server releases it when that
// session ends, however it ends (the program closed, crashed or killed, the cable pulled once
// the server notices), and it belongs to the database it was taken in.
//
// The holder writes when it took the lease and what it is into its session's CONTEXT_INFO; the
// others read that, with the holder's host name and process id, from the server's views of locks
// and sessions (which needs the VIEW SERVER STATE permission; without it the holder is unknown).
class SqlServerBillingLease final : public BillingLease {
public:
    // `connection` must be open and outlive the lease; the lease is lost with it.
    explicit SqlServerBillingLease(SqlConnection& connection) : m_connection(connection) {}

    bool take(const LeaseHolder& self) override;
    std::optional<LeaseHolder> holder() override;

    // The statements, as sent. The take batch answers one row, `result`: sp_getapplock's return
    // code (0 or 1 taken, -1 held by another session). The check answers `mode`: "Exclusive" while
    // this session holds the lease. The holder query answers the holder's `host_name`,
    // `host_process_id`, `login_time` and `note` (its CONTEXT_INFO in hexadecimal digits).
    static QString takeStatement(const LeaseHolder& self);
    static QString checkStatement();
    static QString holderStatement();

    // The note a holder leaves, and what a reader makes of it: "<since>|<program>" in ASCII,
    // at most the 128 bytes CONTEXT_INFO holds.
    static QByteArray noteFor(const LeaseHolder& self);
    static void readNote(const QString& hexDigits, LeaseHolder& holder);

private:
    SqlConnection& m_connection;
    bool m_taken = false;
};

}  // namespace bathsrv
