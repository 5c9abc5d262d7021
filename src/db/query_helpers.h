#pragma once

#include "shared/day_time.h"

#include <QString>

namespace bathsrv {

class Clock;
class Query;
class SqlConnection;
class TDMMain;

// The only road from the service's code to its database. Every call looks the connection up
// afresh through the data module, so a reconnect is picked up at once. Failures leave as a
// Failure whose message is the driver's own text, unchanged.
class QueryHelpers final {
public:
    QueryHelpers(TDMMain& dataModule, const Clock& clock) : m_dm(dataModule), m_clock(clock) {}

    // Closes `query` (dropping any unread result), clears its filter text, makes the statement
    // its only line, binds it to the service connection and opens it on its first row. For a
    // batch, the first result that is a row set is opened. On failure `errorText` receives the
    // message, the query stays closed and the failure is raised.
    void OpenQuery(const QString& sql, Query& query, QString& errorText);
    void OpenQuery(const QString& sql, Query& query);

    // Runs a statement that returns no rows on a temporary query. A transaction that no caller
    // owns is committed after success and rolled back after failure; a caller's
    // TransactionScope is left alone, so several statements can commit or fail together.
    void ExecuteSql(const QString& sql, QString& errorText);
    void ExecuteSql(const QString& sql);

    // True when the SELECT yields at least one row. A failing SELECT raises; it is never taken
    // for "no rows".
    bool RowsExist(const QString& sql);

    void CommitIfInTransaction();
    void RollbackIfInTransaction();

    // A new identifier from the database, as 38 characters: braces around 8-4-4-4-12 hex
    // digits. `out` is left unchanged when the server returns no row.
    void NewGuidText(QString& out);

    // Now, by the local clock of this PC.
    DayTime CurrentDateTime() const;

    TDMMain& dataModule() const { return m_dm; }

private:
    SqlConnection& connection() const;

    TDMMain& m_dm;
    const Clock& m_clock;
};

}  // namespace bathsrv
