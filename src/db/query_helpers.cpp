/*
 * Runs SQL on the data module's current connection and hands back rows, a yes or no, or nothing.
 * Database calls get their link from connection(), which raises ConnectionLost when none is open.
 * The OpenQuery and ExecuteSql forms without an errorText drop that text but still raise.
 */
#include "db/query_helpers.h"

#include "db/connection_failure.h"
#include "db/query.h"
#include "db/service_data_module.h"
#include "db/sql_connection.h"
#include "shared/clock.h"
#include "shared/failure.h"

namespace bathsrv {

SqlConnection& QueryHelpers::connection() const
{
    SqlConnection* c = m_dm.adoConnection();
    if (!c || !c->isOpen())
        throw Failure(failure_text::disconnected(), FailureKind::ConnectionLost);
    return *c;
}

void QueryHelpers::OpenQuery(const QString& sql, Query& query, QString& errorText)
{
    errorText.clear();
    query.close();
    query.filter.clear();
    query.sql.clear();
    query.sql.append(sql);
    try {
        // Inside the try, so that a missing connection also reaches errorText.
        query.connection = &connection();
        query.open();
    } catch (const Failure& failure) {
        query.close();
        errorText = failure.message();
        throw Failure(failure.message(), failure.kind());
    }
}

void QueryHelpers::OpenQuery(const QString& sql, Query& query)
{
    QString ignored;
    OpenQuery(sql, query, ignored);
}

void QueryHelpers::ExecuteSql(const QString& sql, QString& errorText)
{
    errorText.clear();
    // A pointer, since a reference could not be declared here and bound inside the try.
    SqlConnection* found = nullptr;
    try {
        found = &connection();
    } catch (const Failure& failure) {
        errorText = failure.message();
        throw;
    }
    SqlConnection& c = *found;
    try {
        c.execute(sql);
    } catch (const Failure& failure) {
        errorText = failure.message();
        if (c.inTransaction() && !c.transactionOwnedByCaller()) {
            try {
                // Looks the connection up again, so it raises by itself if the failed statement
                // left the link closed.
                RollbackIfInTransaction();
            } catch (const Failure&) {
                // The statement's own failure is the one worth reporting.
            }
        }
        throw Failure(failure.message(), failure.kind());
    }
    if (c.inTransaction() && !c.transactionOwnedByCaller())
        CommitIfInTransaction();
}

void QueryHelpers::ExecuteSql(const QString& sql)
{
    QString ignored;
    ExecuteSql(sql, ignored);
}

bool QueryHelpers::RowsExist(const QString& sql)
{
    Query query;
    query.sql.append(sql);
    query.connection = &connection();
    query.open();
    // The whole result is in memory by now, so a SELECT of few rows and columns costs less.
    return query.recordCount() > 0;
}

void QueryHelpers::CommitIfInTransaction()
{
    SqlConnection& c = connection();
    if (c.inTransaction())
        c.commit();
}

void QueryHelpers::RollbackIfInTransaction()
{
    SqlConnection& c = connection();
    if (c.inTransaction())
        c.rollback();
}

void QueryHelpers::NewGuidText(QString& out)
{
    Query query;
    OpenQuery(QStringLiteral("select newid()"), query);
    // Must come before the read below: front() raises std::out_of_range on an empty result.
    if (query.isEmpty() || query.result().columns.isEmpty())
        return;
    QString id = query.result().rows().front().front().asText().trimmed();
    // The braces turn 36 characters into 38; an identifier that already starts with one is kept as
    // it is.
    if (!id.startsWith(QLatin1Char('{')))
        id = QLatin1Char('{') + id + QLatin1Char('}');
    out = id.toUpper();
    query.close();
}

DayTime QueryHelpers::CurrentDateTime() const
{
    return m_clock.now();
}

}  // namespace bathsrv
