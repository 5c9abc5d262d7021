/*
 * Ties a transaction to a C++ scope: the constructor begins it, and commit(), rollback() or the
 * destructor ends it, whichever comes first, with m_active turning later calls into no-ops.
 */
#include "db/transaction_scope.h"

#include "shared/failure.h"

namespace bathsrv {

TransactionScope::TransactionScope(SqlConnection& connection) : m_connection(connection)
{
    if (m_connection.inTransaction())
        throw Failure(QStringLiteral("A transaction is already open on this connection"));
    m_connection.beginTransaction();
    ++m_connection.m_ownedDepth;
}

TransactionScope::~TransactionScope()
{
    if (!m_active)
        return;
    release();
    try {
        if (m_connection.inTransaction())
            m_connection.rollback();
    } catch (...) {
        // A rollback that fails on a lost connection leaves nothing committed either.
    }
}

void TransactionScope::commit()
{
    if (!m_active)
        return;
    // Released before the commit runs, so if it raises, the destructor does nothing and the
    // rollback is tried here instead.
    release();
    try {
        m_connection.commit();
    } catch (...) {
        try {
            if (m_connection.inTransaction())
                m_connection.rollback();
        } catch (...) {
        }
        // Passes on the commit's own error, which a failing rollback above must not replace.
        throw;
    }
}

void TransactionScope::rollback()
{
    if (!m_active)
        return;
    release();
    if (m_connection.inTransaction())
        m_connection.rollback();
}

void TransactionScope::release()
{
    m_active = false;
    --m_connection.m_ownedDepth;
}

}  // namespace bathsrv
