#pragma once

#include "db/result_set.h"

#include <QString>

namespace bathsrv {

// One database connection. Statements are the system's T-SQL texts; an implementation for
// another dialect adapts them itself. Every failure is a Failure carrying the driver's own
// message unchanged, of kind ConnectionLost when the connection itself is gone.
class SqlConnection {
public:
    SqlConnection() = default;
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;
    virtual ~SqlConnection() = default;

    // Opens the connection (no effect when open). Raises with the driver's message.
    virtual void open() = 0;
    // Closes it, rolling back an open transaction; never raises.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Runs the text as one batch and discards whatever it returns.
    virtual void execute(const QString& sql) = 0;
    // Runs the text as one batch and returns the first result that is a row set (it may hold
    // no rows); results before it (row counts of inserts, updates, deletes) are skipped.
    // Raises "CommandText does not return a result set" when no result is a row set.
    virtual ResultSet query(const QString& sql) = 0;

    virtual bool inTransaction() const = 0;
    virtual void beginTransaction() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // True while a TransactionScope holds the open transaction: the statement-level commit and
    // rollback guards then leave it to its owner.
    bool transactionOwnedByCaller() const { return m_ownedDepth > 0; }

    static QString noResultSetMessage() { return QStringLiteral("CommandText does not return a result set"); }

private:
    friend class TransactionScope;
    int m_ownedDepth = 0;
};

}  // namespace bathsrv
