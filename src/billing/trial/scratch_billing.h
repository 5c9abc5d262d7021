#pragma once

#include "billing/billing_engine.h"
#include "db/query_helpers.h"
#include "db/result_set.h"
#include "db/service_data_module.h"
#include "shared/clock.h"
#include "shared/error_box.h"

#include <QStringList>

#include <memory>

namespace bathsrv {

class SqliteConnection;

// The billing engine on a database of its own, in memory, with a clock set by hand: what the
// service would write at an instant, worked out without touching the business's database.
// The tables are the embedded schema's; rows are copied in from wherever they come.
class ScratchBilling final {
public:
    // Raises a Failure when the in-memory database cannot be made.
    ScratchBilling();
    ScratchBilling(const ScratchBilling&) = delete;
    ScratchBilling& operator=(const ScratchBilling&) = delete;
    ~ScratchBilling();

    // Inserts every row of `rows` into `table`, with the values as they are (identities too).
    // Columns the table does not have are left out: the business's tables carry more.
    void copyRows(const QString& table, const ResultSet& rows);
    void execute(const QString& sql);
    // The columns of one of the scratch tables.
    QStringList columnsOf(const QString& table);
    ResultSet select(const QString& sql);

    ManualClock& clock() { return m_clock; }
    QueryHelpers& db() { return m_db; }
    BillingEngine& engine() { return *m_engine; }
    // What the engine reported as skipped (undone segments, cut backlogs).
    const QStringList& log() const { return m_log; }

private:
    // Errors of the data module have nobody to show them to here; they are kept in the log.
    class KeptErrors final : public ErrorBox {
    public:
        explicit KeptErrors(QStringList& log) : m_log(log) {}
        void show(const QString& text, const QString&) override { m_log << text; }

    private:
        QStringList& m_log;
    };

    QStringList m_log;
    KeptErrors m_errors{m_log};
    ManualClock m_clock;
    TDMMain m_dm;
    QueryHelpers m_db{m_dm, m_clock};
    SqliteConnection* m_connection = nullptr;
    std::unique_ptr<BillingEngine> m_engine;
};

}  // namespace bathsrv
