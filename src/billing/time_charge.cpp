/*
 * Prices one open segment up to a given instant: the basic period first, then the elapsed
 * increments, then possibly a part-increment in advance, and last the buyout cap. The plan switch
 * check runs before all of these and can move the instant back, suppress the basic charge or end
 * the evaluation. Each stage that posts a charge also stores the new billed-to time, from which
 * the next evaluation continues. A switch that is due is only reported through the return value,
 * not carried out here.
 */
#include "billing/time_charge.h"

#include "billing/billing_row.h"
#include "billing/billing_statements.h"
#include "billing/buyout_pricing.h"
#include "billing/charge_posting.h"
#include "billing/plan_time.h"
#include "db/query_helpers.h"
#include "shared/failure.h"

namespace bathsrv {

namespace {

// This text in jb_mdjffa selects a second buyout price instead of naming a plan to switch to, so
// it must equal the stored text exactly.
const QString kSecondBuyout = QStringLiteral("第二次买断价");

// A length of zero or less would leave the billed-to time standing still, and the same time would
// be charged again at each evaluation.
[[noreturn]] void cannotAdvance(const BillingRow& row, const char* column, qint64 value)
{
    throw Failure(QStringLiteral("计费方案“%1”的 %2=%3 不大于0，计费时间无法前进，该计费段未计费")
                      .arg(row.fa_name, QLatin1String(column))
                      .arg(value));
}

}  // namespace

void TimeCharge::setBilledUpTo(const BillingRow& row, DayTime end)
{
    m_db.ExecuteSql(billing_sql::setBilledUpTo(row.LSID, end));
}

SwitchKind TimeCharge::ComputeTimeCharge(const BillingRow& row, DayTime& instant)
{
    // A segment without its times would be priced from 1899-12-30.
    if (row.jf_ksjztimeIsNull || row.jf_zhjztimeIsNull)
        throw Failure(QStringLiteral("计费段的开始时间或计费截止时间为空，无法计费"));

    const int unit = row.unitFactor();
    SwitchKind kind = SwitchKind::NoSwitch;
    bool firstCharge = true;
    DayTime billedTo = row.jf_zhjztime;

    // True means nothing more is charged under this plan now, even when the kind is still
    // NoSwitch, as during the overnight hold. After false, the instant may have been moved back to
    // the overtime time, and the charges below run only up to there.
    if (CheckPlanSwitch(row, instant, unit, firstCharge, kind))
        return kind;

    // Basic period, charged in advance.
    if (firstCharge && row.jf_zhjztime == row.jf_ksjztime) {
        // Equal start and billed-to times mean that nothing has been charged yet. With jb_bjffz at
        // 10, a segment 9 minutes old returns uncharged, and at 10 minutes the basic period is
        // posted.
        if (row.jb_bjflag && DayTime::wholeMinutesBetween(billedTo, instant) < row.jb_bjffz) {
            if (m_trace) {
                BillingEvent event = billingEventAbout(row, BillingEvent::Kind::FreeStart);
                event.start = billedTo;
                event.minutes = DayTime::wholeMinutesBetween(billedTo, instant);
                event.threshold = row.jb_bjffz;
                emitBillingEvent(m_trace, event);
            }
            return kind;
        }
        if (row.jb_jbzc <= 0)
            cannotAdvance(row, "jb_jbzc", row.jb_jbzc);
        const DayTime start = billedTo;
        const DayTime end = plan_time::addPlanUnits(start, row.jb_jbzc, unit, row, "jb_jbzc");
        if (m_trace) {
            BillingEvent event = billingEventAbout(row, BillingEvent::Kind::Basic);
            event.start = start;
            event.end = end;
            event.count = row.jb_jbzc;
            emitBillingEvent(m_trace, event);
        }
        m_posting.PostPlanItem(row, ChargePosting::Item::Basic, Money::fromWhole(1), start, end);
        setBilledUpTo(row, end);
        billedTo = end;
    }

    // The basic period is paid in advance, so its end can lie beyond the instant; then no
    // increment is due and the buyout cap is not examined either.
    if (!(instant > billedTo))
        return kind;

    // Whole increments. Hour plans count whole hours whatever the increment length.
    const qint64 elapsed = DayTime::wholeMinutesBetween(billedTo, instant);
    qint64 whole = 0;
    qint64 remainder = 0;
    // In an hour plan 150 elapsed minutes give 2 whole units and a remainder of 30. In a minute
    // plan with jb_jzzc at 20, 50 minutes give 2 and 10.
    if (unit == 60) {
        whole = elapsed / 60;
        remainder = elapsed - 60 * whole;
    } else {
        if (row.jb_jzzc <= 0)
            cannotAdvance(row, "jb_jzzc", row.jb_jzzc);
        whole = elapsed / row.jb_jzzc;
        remainder = elapsed - whole * row.jb_jzzc;
    }
    // Only an hour plan can fail here, since the other branch has checked the length already.
    // Below one elapsed hour the length is not needed yet, so the check waits for a whole unit.
    if (whole > 0 && row.jb_jzzc <= 0)
        cannotAdvance(row, "jb_jzzc", row.jb_jzzc);

    bool backlogCut = false;
    if (whole > kMaxIncrementsPerEvaluation) {
        if (m_notice) {
            m_notice(QStringLiteral("账单 %1 计费段 %2 积压 %3 个加时单位，本次计入 %4 个，其余在下次计费时计入")
                         .arg(row.kd_code)
                         .arg(row.LSID)
                         .arg(whole)
                         .arg(kMaxIncrementsPerEvaluation));
        }
        // The cut bounds the postings of one evaluation. The billed-to time is stored after the
        // last unit posted, so the rest is still outstanding next time.
        whole = kMaxIncrementsPerEvaluation;
        backlogCut = true;
    }
    if (whole > 0) {
        if (m_trace) {
            BillingEvent event = billingEventAbout(row, BillingEvent::Kind::Increments);
            event.start = billedTo;
            event.count = whole;
            event.minutes = elapsed;
            emitBillingEvent(m_trace, event);
        }
        DayTime end = billedTo;
        // Each unit begins where the one before it ended, and the billed-to time is stored once,
        // after the last.
        for (qint64 i = 0; i < whole; ++i) {
            const DayTime start = billedTo;
            end = plan_time::addPlanUnits(start, row.jb_jzzc, unit, row, "jb_jzzc");
            m_posting.PostPlanItem(row, ChargePosting::Item::Increment, Money::fromWhole(1), start, end);
            billedTo = end;
        }
        setBilledUpTo(row, end);
    }

    // Advance part-increment on the remainder; a cut backlog has no remainder yet.
    if (!backlogCut) {
        const DayTime start = billedTo;
        Money part;
        DayTime end = start;
        bool chosen = false;
        // A threshold of 0 is off, and the remainder must exceed it, not just reach it. The whole
        // threshold is tested first: with jb_jzzcfz2 at 40 and jb_jzzcfz1 at 10, a remainder of 41
        // gives a whole unit, 40 a half and 10 nothing.
        if (row.jb_jzzcfz2 > 0 && remainder > row.jb_jzzcfz2) {
            part = Money::fromWhole(1);
            end = plan_time::addPlanUnits(start, row.jb_jzzc, unit, row, "jb_jzzc");
            chosen = true;
        } else if (row.jb_jzzcfz1 > 0 && remainder > row.jb_jzzcfz1) {
            part = Money::fromUnits(Money::kScale / 2);
            // Half the quantity covers half the time: in an hour plan with jb_jzzc at 1 the part
            // ends 1 × 30 minutes after its start.
            end = plan_time::addMinutes(start, plan_time::planMinutes(row.jb_jzzc, unit / 2, row, "jb_jzzc"), row,
                                         "jb_jzzc");
            chosen = true;
        }
        // An advance is posted only when it reaches past the instant. With the thresholds above
        // and a one-hour increment, a remainder of 20 posts a half unit ending at minute 30, while
        // 35 posts nothing because that end has already passed.
        if (chosen && end > instant) {
            if (m_trace) {
                BillingEvent event = billingEventAbout(row, BillingEvent::Kind::AdvancePart);
                event.start = start;
                event.end = end;
                event.quantity = part;
                event.minutes = remainder;
                event.threshold = part == Money::fromWhole(1) ? row.jb_jzzcfz2 : row.jb_jzzcfz1;
                emitBillingEvent(m_trace, event);
            }
            setBilledUpTo(row, end);
            m_posting.PostPlanItem(row, ChargePosting::Item::Increment, part, start, end);
        }
    }

    // Buyout cap.
    if (row.jb_mdflag) {
        // The sum includes the lines posted above, and reaching the price exactly is enough. With
        // jb_mdjg at 200, a basic charge of 100 and two increments of 40 make 180 and change
        // nothing; a third makes 220 and applies the buyout.
        if (!row.jf_mdtime) {
            if (row.jb_mdjg <= m_posting.SumSegmentMoney(row.LSID))
                m_buyout.ApplyFirstBuyout(row, unit);
        } else if (row.jb_mdjf && row.jb_mdjffa == kSecondBuyout) {
            if (row.jb_mdjg2 <= m_posting.SumSegmentMoney(row.LSID))
                m_buyout.ApplySecondBuyout(row, unit);
        }
    }
    return kind;
}

// Tests overtime on the start day first, then the overnight hold, then the switch after a buyout.
// An earlier test that returns true keeps the later ones from running.
bool TimeCharge::CheckPlanSwitch(const BillingRow& row, DayTime& instant, int unitFactor, bool& firstCharge,
                                 SwitchKind& kind) const
{
    if (row.cs_csjflag) {
        if (row.cs_csbzflag) {
            // With a start at 17:00, overtime at 18:00 and a basic period of 2 hours, 120 minutes
            // exceed the 60 available, so the basic charge is dropped and the hour is counted in
            // increments. A start at or after the overtime time skips this rule.
            const DayTime overtime = row.jf_ksjztime.atTimeOfDayOf(row.cs_cstime);
            if (row.jf_ksjztime < overtime) {
                // Less than one basic period before the overtime time: that time goes in increments.
                if (plan_time::planMinutes(row.jb_jbzc, unitFactor, row, "jb_jbzc")
                    > DayTime::wholeMinutesBetween(row.jf_ksjztime, overtime))
                    firstCharge = false;
                if (!(instant < overtime)) {
                    instant = overtime;
                    kind = SwitchKind::OvertimeSwitch;
                }
            }
        }
        if (row.jf_mdflag) {
            // Overnight hold: a bought-out segment waits for the next day's overtime time.
            const DayTime nextDay = row.jf_ksjztime.plusDays(1).atTimeOfDayOf(row.cs_cstime);
            if (!(instant < nextDay)) {
                instant = instant.atTimeOfDayOf(row.cs_cstime);
                kind = SwitchKind::OvertimeSwitch;
            } else if (m_trace) {
                BillingEvent event = billingEventAbout(row, BillingEvent::Kind::OvernightHold);
                event.end = nextDay;
                event.text = row.cs_csjffa;
                emitBillingEvent(m_trace, event);
            }
            // A bought-out segment stops here whether or not its switch is due, so the
            // after-buyout rules below apply only to plans with cs_csjflag off.
            return true;
        }
    }
    if (row.jf_mdflag) {
        if (!row.jf_mdtime)
            throw Failure(QStringLiteral("计费段已买断(jf_mdflag=1)但买断截止时间 jf_mdtime 为空，无法计费"));
        const DayTime boughtOutTo = *row.jf_mdtime;
        if (row.jb_mdjffa != kSecondBuyout) {
            // The wait delays the switch but does not date it: with a buyout ending at 20:00 and
            // jb_mdjffz at 15, it falls due from 20:15 on, and the instant is then set back to
            // 20:00.
            if (row.jb_mdjf && !(instant < plan_time::addMinutes(boughtOutTo, row.jb_mdjffz, row, "jb_mdjffz"))) {
                instant = boughtOutTo;
                kind = SwitchKind::AfterBuyoutSwitch;
                return true;
            }
        } else if (row.jb_mdjf2
                   && !(instant < plan_time::addMinutes(boughtOutTo, row.jb_mdjffz2, row, "jb_mdjffz2"))) {
            instant = boughtOutTo;
            kind = SwitchKind::AfterSecondBuyoutSwitch;
            return true;
        }
    }
    // A bought-out segment whose switch is not due yet, or whose plan has none, also arrives here
    // and goes on to the ordinary charging steps.
    return false;
}

}  // namespace bathsrv
