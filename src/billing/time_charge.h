#pragma once

#include "billing/billing_log.h"
#include "billing/billing_trace.h"
#include "billing/switch_kind.h"
#include "shared/day_time.h"

#include <QString>

namespace bathsrv {

class BuyoutPricing;
class ChargePosting;
class QueryHelpers;
struct BillingRow;

// Prices one open segment up to the evaluation instant: the basic period in advance, whole
// increments, an advance part-increment, and the buyout cap; and tells whether a successor
// plan has fallen due.
class TimeCharge final {
public:
    // Most increments one evaluation posts; a longer backlog goes on at the next evaluation.
    static constexpr qint64 kMaxIncrementsPerEvaluation = 10'000;

    TimeCharge(QueryHelpers& db, ChargePosting& posting, BuyoutPricing& buyout)
        : m_db(db), m_posting(posting), m_buyout(buyout) {}

    // Prices `row` up to `instant`, which a due switch moves to the switch instant (the caller
    // sees the moved value). Raises a Failure for a plan that cannot advance the segment
    // (a basic or increment length of 0 or less when that charge is due) or for times the
    // segment cannot be priced from; nothing is written before such a check.
    SwitchKind ComputeTimeCharge(const BillingRow& row, DayTime& instant);

    // The switch tests that run before pricing. True means stop: the segment is not priced
    // further in this call. May move `instant`, set `kind` and clear `firstCharge`.
    bool CheckPlanSwitch(const BillingRow& row, DayTime& instant, int unitFactor, bool& firstCharge,
                         SwitchKind& kind) const;

    // Lines about backlogs cut short, for the service log.
    void setNoticeSink(BillingLog sink) { m_notice = std::move(sink); }
    void traceInto(const BillingTrace* trace) { m_trace = trace; }

private:
    void setBilledUpTo(const BillingRow& row, DayTime end);

    QueryHelpers& m_db;
    ChargePosting& m_posting;
    BuyoutPricing& m_buyout;
    BillingLog m_notice;
    const BillingTrace* m_trace = nullptr;
};

}  // namespace bathsrv
