/*
 * Wires the pricing parts to shared counters and one trace, and restarts the counters before each
 * pass.
 */
#include "billing/billing_engine.h"

namespace bathsrv {

BillingEngine::BillingEngine(QueryHelpers& db, TDMMain& dm, BillingLog log)
    : posting(db, dm),
      buyout(db, posting),
      timeCharge(db, posting, buyout),
      evaluation(db, dm, timeCharge, countingLog(log)),
      pass(db, evaluation, countingLog(log))
{
    // Takes the plain log, so notices do not raise the failure count.
    timeCharge.setNoticeSink(log);
    posting.countInto(&m_lastPass);
    evaluation.countInto(&m_lastPass);
    posting.traceInto(&m_trace);
    buyout.traceInto(&m_trace);
    timeCharge.traceInto(&m_trace);
    evaluation.traceInto(&m_trace);
}

void BillingEngine::RunBillingPass()
{
    // Reset in place: posting and evaluation hold its address.
    m_lastPass = {};
    pass.RunBillingPass();
}

BillingLog BillingEngine::countingLog(BillingLog log)
{
    return [this, log](const QString& line) {
        ++m_failures;
        if (log)
            log(line);
    };
}

}  // namespace bathsrv
