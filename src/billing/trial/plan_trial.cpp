/*
 * Checks the plan name and the span, seeds a scratch database with the plans, one open bill and
 * one segment, then steps the scratch clock through the span and evaluates the bill at each step.
 * One recorder collects the events of all steps, so the outcome reads as a single run.
 * `linesBefore` is left empty because the made-up bill starts without lines.
 */
#include "billing/trial/plan_trial.h"

#include "billing/trial/scratch_billing.h"
#include "shared/failure.h"
#include "shared/sql_literal.h"

namespace bathsrv {

TrialOutcome PlanTrial::run(const ResultSet& plans, const QString& planName, DayTime from, DayTime to,
                            const QString& room)
{
    // A result without an fa_name column gives a negative index, the loop is skipped, and the plan
    // is reported as unknown.
    const int nameColumn = plans.columnIndex(u"fa_name");
    bool known = false;
    for (std::size_t r = 0; nameColumn >= 0 && r < plans.rowCount() && !known; ++r)
        known = plans.value(r, std::size_t(nameColumn)).asText() == planName;
    if (!known)
        throw Failure(QStringLiteral("没有计费方案“%1”").arg(planName));
    if (!(from < to))
        throw Failure(QStringLiteral("结束时间 %1 须晚于开始时间 %2").arg(to.toSqlText(), from.toSqlText()));
    // A span of exactly 31 days passes; at one evaluation per 40 seconds it already takes 66,961
    // of them.
    if (to.milliseconds() - from.milliseconds() > kLongestDays * DayTime::kMsPerDay)
        throw Failure(QStringLiteral("试算最长 %1 天").arg(kLongestDays));

    ScratchBilling scratch;
    scratch.copyRows(QStringLiteral("cm_zd_jffa"), plans);
    scratch.execute(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values (%1,0)").arg(sql::text(billCode())));
    // Start and billed-to time both take `from` (%4 twice), so the segment begins with nothing
    // billed.
    scratch.execute(QStringLiteral("insert into cm_zd_jfb (kd_code,jf_faname,cp_bmcode,jf_ksjztime,jf_zhjztime) "
                                   "values (%1,%2,%3,%4,%4)")
                        .arg(sql::text(billCode()), sql::text(planName), sql::text(room), sql::dateTime(from)));

    TrialOutcome outcome;
    outcome.bill = billCode();
    outcome.from = from;
    outcome.to = to;
    outcome.segmentsBefore = TrialOutcome::readSegments(scratch);

    TrialRecorder recorder(outcome);
    recorder.setQuiet(true);
    scratch.engine().setTrace([&recorder](const BillingEvent& event) { recorder.record(event); });
    const auto evaluateAt = [&](DayTime at) {
        scratch.clock().set(at);
        recorder.setInstant(at);
        scratch.engine().evaluation.EvaluateBill(billCode(), LookupMode::ByBillCode);
    };
    DayTime at = from;
    // With a span of 100 s this evaluates at 0, 40 and 80 s and stops with `at` at 120 s; 80 is
    // before 100, so the check below adds the evaluation at 100 s. With 80 s the loop has already
    // met `to`, and nothing is added.
    for (; !(to < at); at = DayTime::fromMilliseconds(at.milliseconds() + kEveryMs))
        evaluateAt(at);
    // The guest leaves at `to`: the last evaluation is at that instant.
    if (DayTime::fromMilliseconds(at.milliseconds() - kEveryMs) < to)
        evaluateAt(to);

    outcome.segmentsAfter = TrialOutcome::readSegments(scratch);
    outcome.linesAfter = TrialOutcome::readLines(scratch);
    return outcome;
}

}  // namespace bathsrv
