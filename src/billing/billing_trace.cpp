/*
 * Fills in what events about a segment have in common; callers add the values of their kind.
 */
#include "billing/billing_trace.h"

#include "billing/billing_row.h"

namespace bathsrv {

BillingEvent billingEventAbout(const BillingRow& row, BillingEvent::Kind kind)
{
    BillingEvent event;
    event.kind = kind;
    event.billCode = row.kd_code;
    event.segment = row.LSID;
    event.plan = row.fa_name;
    return event;
}

}  // namespace bathsrv
