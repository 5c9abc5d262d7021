#pragma once

#include "billing/billing_trace.h"

namespace bathsrv {

class ChargePosting;
class QueryHelpers;
struct BillingRow;

// Replaces a segment's charges by one buyout line covering a fixed period from the segment's
// start, and moves the segment to its post-buyout state.
class BuyoutPricing final {
public:
    BuyoutPricing(QueryHelpers& db, ChargePosting& posting) : m_db(db), m_posting(posting) {}

    void ApplyFirstBuyout(const BillingRow& row, int unitFactor);
    void ApplySecondBuyout(const BillingRow& row, int unitFactor);

    void traceInto(const BillingTrace* trace) { m_trace = trace; }

private:
    QueryHelpers& m_db;
    ChargePosting& m_posting;
    const BillingTrace* m_trace = nullptr;
};

}  // namespace bathsrv
