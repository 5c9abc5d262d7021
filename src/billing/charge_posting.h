#pragma once

#include "billing/billing_figures.h"
#include "billing/billing_trace.h"
#include "shared/day_time.h"
#include "shared/money.h"

#include <QString>

namespace bathsrv {

class QueryHelpers;
class TDMMain;
struct BillingRow;

// Turns charges into consumption detail lines (cm_zd_mxb): a new line, or an addition to the
// line already collecting that item for that segment.
class ChargePosting final {
public:
    enum class Item { Basic, Increment };

    ChargePosting(QueryHelpers& db, TDMMain& dm) : m_db(db), m_dm(dm) {}

    // Posts the plan's basic or increment item of `row` for the period start..end.
    void PostPlanItem(const BillingRow& row, Item item, Money quantity, DayTime start, DayTime end);

    // Adds quantity × price to the collecting line of (bill, item code, segment) among lines
    // whose lp_flag is 0 or NULL, moving its end to `end`; inserts a new line when there is none.
    void PostDetailLine(const QString& billCode, const QString& itemCode, const QString& itemName,
                        qint64 segmentId, DayTime start, DayTime end, Money price, Money quantity,
                        const QString& bmCode);

    // The sum of xf_money over every line of the segment (flagged lines included); 0 when none.
    Money SumSegmentMoney(qint64 segmentId);

    // Lines written from now on are counted in `figures` (null: not counted).
    void countInto(BillingFigures* figures) { m_figures = figures; }
    // Every line written from now on is told to `trace` (null: to nobody).
    void traceInto(const BillingTrace* trace) { m_trace = trace; }

private:
    QueryHelpers& m_db;
    TDMMain& m_dm;
    BillingFigures* m_figures = nullptr;
    const BillingTrace* m_trace = nullptr;
};

}  // namespace bathsrv
