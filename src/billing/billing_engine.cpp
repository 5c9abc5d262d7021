#include "billing/billing_engine.h"

namespace bathsrv {

BillingEngine::BillingEngine(QueryHelpers& db, TDMMain& dm, BillingLog log)
    : posting(db, dm),
      buyout(db, posting),
      timeCharge(db, posting, buyout),
      evaluation(db, dm, timeCharge, countingLog(log)),
      pass(db, evaluation, countingLog(log))
{
    timeCharge.setNoticeSink(log);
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
