#pragma once

#include "billing/bill_evaluation.h"
#include "billing/billing_figures.h"
#include "billing/billing_log.h"
#include "billing/billing_pass.h"
#include "billing/buyout_pricing.h"
#include "billing/charge_posting.h"
#include "billing/time_charge.h"

namespace bathsrv {

class QueryHelpers;
class TDMMain;

// The automatic billing engine, wired together on the service connection. `log` receives every
// line the engine has for the service log: skipped bills and segments with their reasons, and
// notices such as a backlog priced over several passes.
class BillingEngine final {
public:
    BillingEngine(QueryHelpers& db, TDMMain& dm, BillingLog log = {});
    BillingEngine(const BillingEngine&) = delete;
    BillingEngine& operator=(const BillingEngine&) = delete;

    // Runs one pass; its figures are those of lastPassFigures() afterwards, also when it raised.
    void RunBillingPass();

    const BillingFigures& lastPassFigures() const { return m_lastPass; }

    // Bills and segments skipped because they failed, since construction.
    int failureCount() const { return m_failures; }

    // Tells `trace` everything the engine does from now on (empty: nothing is told).
    void setTrace(BillingTrace trace) { m_trace = std::move(trace); }

private:
    BillingLog countingLog(BillingLog log);
    int m_failures = 0;
    BillingFigures m_lastPass;
    BillingTrace m_trace;

public:
    ChargePosting posting;
    BuyoutPricing buyout;
    TimeCharge timeCharge;
    BillEvaluation evaluation;
    BillingPass pass;
};

}  // namespace bathsrv
