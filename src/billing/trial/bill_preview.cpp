/*
 * Reads one unsettled bill, its segments, the plans and its detail lines through the caller's
 * helper, copies the rows into a scratch database and runs a billing pass there at the given
 * instant. The outcome holds a snapshot of segments and lines from each side of the pass, with the
 * engine's events recorded between them. The first snapshot has to be taken before the pass,
 * because the pass works on the same tables the snapshots are read from.
 */
#include "billing/trial/bill_preview.h"

#include "billing/trial/scratch_billing.h"
#include "db/query.h"
#include "db/query_helpers.h"
#include "shared/failure.h"
#include "shared/sql_literal.h"

namespace bathsrv {

QString BillPreview::billStatement(const QString& billCode)
{
    return QStringLiteral("select kd_code, kd_status from cm_zd_kdb where kd_code=") + sql::text(billCode);
}

QString BillPreview::segmentsStatement(const QString& billCode)
{
    return QStringLiteral("select * from cm_zd_jfb where kd_code=") + sql::text(billCode);
}

QString BillPreview::plansStatement()
{
    return QStringLiteral("select * from cm_zd_jffa");
}

QString BillPreview::linesStatement(const QString& billCode)
{
    return QStringLiteral("select * from cm_zd_mxb where jf_faid in (select LSID from cm_zd_jfb where kd_code=")
        + sql::text(billCode) + QLatin1Char(')');
}

TrialOutcome BillPreview::run(QueryHelpers& source, const QString& billCode, DayTime at)
{
    Query bill, segments, plans, lines;
    source.OpenQuery(billStatement(billCode), bill);
    if (bill.isEmpty())
        throw Failure(QStringLiteral("没有账单 %1").arg(billCode));
    if (bill.field(u"kd_status").asInteger() != 0)
        throw Failure(QStringLiteral("账单 %1 已结账，不再计费").arg(billCode));
    // The bill is known to exist and to have status 0 here, so a refused bill costs one read and
    // not four.
    source.OpenQuery(segmentsStatement(billCode), segments);
    source.OpenQuery(plansStatement(), plans);
    source.OpenQuery(linesStatement(billCode), lines);

    ScratchBilling scratch;
    scratch.copyRows(QStringLiteral("cm_zd_kdb"), bill.result());
    scratch.copyRows(QStringLiteral("cm_zd_jfb"), segments.result());
    scratch.copyRows(QStringLiteral("cm_zd_jffa"), plans.result());
    scratch.copyRows(QStringLiteral("cm_zd_mxb"), lines.result());

    TrialOutcome outcome;
    outcome.bill = billCode;
    outcome.from = at;
    outcome.to = at;
    outcome.segmentsBefore = TrialOutcome::readSegments(scratch);
    outcome.linesBefore = TrialOutcome::readLines(scratch);

    TrialRecorder recorder(outcome);
    // The recorder stamps its entries with this instant while the engine takes its time from the
    // scratch clock, so both are set to `at` before the pass starts.
    recorder.setInstant(at);
    scratch.engine().setTrace([&recorder](const BillingEvent& event) { recorder.record(event); });
    scratch.clock().set(at);
    // A pass, not one evaluation: the service evaluates a bill once for each of its open
    // segments in the page, and the second evaluation can still change what the first wrote.
    scratch.engine().RunBillingPass();

    outcome.segmentsAfter = TrialOutcome::readSegments(scratch);
    outcome.linesAfter = TrialOutcome::readLines(scratch);
    return outcome;
}

}  // namespace bathsrv
