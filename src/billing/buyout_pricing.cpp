/*
 * Turns a segment's running charges into one fixed-price line: the old lines are deleted, the
 * buyout line is posted and the segment is marked, in that order. The three statements belong
 * together and rely on the caller's transaction. Both stages measure their period from the
 * segment's start.
 */
#include "billing/buyout_pricing.h"

#include "billing/billing_row.h"
#include "billing/billing_statements.h"
#include "billing/charge_posting.h"
#include "billing/plan_time.h"
#include "db/query_helpers.h"

namespace bathsrv {

namespace {

const QString kSecondBuyout = QStringLiteral("第二次买断价");

BillingEvent buyoutEvent(const BillingRow& row, BillingEvent::Kind kind, Money price, DayTime start, DayTime end)
{
    BillingEvent event = billingEventAbout(row, kind);
    event.price = price;
    event.start = start;
    event.end = end;
    return event;
}

}  // namespace

void BuyoutPricing::ApplyFirstBuyout(const BillingRow& row, int unitFactor)
{
    const DayTime start = row.jf_ksjztime;
    const DayTime end = plan_time::addPlanUnits(start, row.jb_mdzc, unitFactor, row, "jb_mdzc");
    emitBillingEvent(m_trace, buyoutEvent(row, BillingEvent::Kind::FirstBuyout, row.jb_mdjg, start, end));
    // Has to come before the posting: afterwards it would delete the buyout line as well.
    m_db.ExecuteSql(billing_sql::deleteChargesForFirstBuyout(row.LSID));
    m_posting.PostDetailLine(row.kd_code, row.fa_mdcode, row.fa_mdname, row.LSID, start, end, row.jb_mdjg,
                             Money::fromWhole(1), row.cp_bmcode);
    // '0' keeps the segment open for later evaluations; '1' closes it, and the open-segment
    // queries no longer return it.
    const char state = (row.jb_mdjf || row.cs_csjflag) ? '0' : '1';
    // '0' leaves jf_mdflag unset when the plan names a second buyout as its follow-up.
    const char followUp = row.jb_mdjffa == kSecondBuyout ? '0' : '1';
    m_db.ExecuteSql(billing_sql::markFirstBuyout(row.LSID, state, followUp, end));
}

void BuyoutPricing::ApplySecondBuyout(const BillingRow& row, int unitFactor)
{
    // Not the end of the first buyout: the second line replaces the first and covers its period
    // again.
    const DayTime start = row.jf_ksjztime;
    const DayTime end = plan_time::addPlanUnits(start, row.jb_mdzc2, unitFactor, row, "jb_mdzc2");
    emitBillingEvent(m_trace, buyoutEvent(row, BillingEvent::Kind::SecondBuyout, row.jb_mdjg2, start, end));
    m_db.ExecuteSql(billing_sql::deleteChargesForSecondBuyout(row.LSID));
    m_posting.PostDetailLine(row.kd_code, row.fa_mdcode2, row.fa_mdname2, row.LSID, start, end, row.jb_mdjg2,
                             Money::fromWhole(1), row.cp_bmcode);
    const char state = (row.jb_mdjf2 || row.cs_csjflag) ? '0' : '1';
    m_db.ExecuteSql(billing_sql::markSecondBuyout(row.LSID, state, end));
}

}  // namespace bathsrv
