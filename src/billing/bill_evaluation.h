#pragma once

#include "billing/billing_figures.h"
#include "billing/billing_log.h"
#include "billing/billing_trace.h"
#include "billing/switch_kind.h"
#include "shared/day_time.h"

#include <QString>

namespace bathsrv {

class QueryHelpers;
class TDMMain;
class TimeCharge;

// Brings the open segments of a bill (or one segment) up to date, and chains plans: a segment
// whose successor plan has fallen due is closed, its successor written and priced at once.
//
// Each segment's pricing (its detail lines, billed-up-to and buyout updates, and a switch's
// close and successor insert) is one transaction: it commits whole or not at all, so a failure
// never leaves a charge posted twice or lost. A segment that fails for any reason but a lost
// connection is rolled back and reported, and the other segments are priced as usual.
class BillEvaluation final {
public:
    BillEvaluation(QueryHelpers& db, TDMMain& dm, TimeCharge& timeCharge, BillingLog log)
        : m_db(db), m_dm(dm), m_timeCharge(timeCharge), m_log(std::move(log)) {}

    // Raises only a lost connection, or a failure of the segment query itself.
    void EvaluateBill(const QString& key, LookupMode mode);

    // Inserts an open segment starting (and billed up to) `start`; returns its LSID, or 0 when
    // the database returns no row.
    qint64 OpenNextSegment(const QString& billCode, const QString& planName, const QString& bmCode, DayTime start);

    // Bills and committed segments are counted in `figures` from now on (null: not counted);
    // a rolled-back segment takes its lines back out of linesWritten.
    void countInto(BillingFigures* figures) { m_figures = figures; }
    // Segments not yet due, switches and undone segments are told to `trace` (null: nobody).
    void traceInto(const BillingTrace* trace) { m_trace = trace; }

private:
    QueryHelpers& m_db;
    TDMMain& m_dm;
    TimeCharge& m_timeCharge;
    BillingLog m_log;
    BillingFigures* m_figures = nullptr;
    const BillingTrace* m_trace = nullptr;
};

}  // namespace bathsrv
