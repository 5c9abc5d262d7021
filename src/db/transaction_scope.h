#pragma once

#include "db/sql_connection.h"

namespace bathsrv {

// A transaction owned by the caller for several statements: begun on construction, rolled back
// on destruction unless commit() ran. Scopes do not nest; a scope opened while a transaction is
// already open raises.
class TransactionScope final {
public:
    explicit TransactionScope(SqlConnection& connection);
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;
    ~TransactionScope();

    void commit();
    // Rolls back now; raises what the rollback raises.
    void rollback();

private:
    void release();
    SqlConnection& m_connection;
    bool m_active = true;
};

}  // namespace bathsrv
