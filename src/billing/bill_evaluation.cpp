/*
 * Charges the open work of a bill segment by segment, each in its own transaction. A segment whose
 * charge calls for another plan is closed and its successor opened in the same transaction; after
 * the commit, EvaluateBill calls itself for that successor. An ordinary failure costs one segment
 * and the loop goes on, while a lost connection or a busy database ends the whole evaluation.
 * Figures, trace and log are optional and are checked before use.
 */
#include "billing/bill_evaluation.h"

#include "billing/billing_row.h"
#include "billing/billing_statements.h"
#include "billing/time_charge.h"
#include "db/connection_failure.h"
#include "db/query.h"
#include "db/query_helpers.h"
#include "db/service_data_module.h"
#include "db/transaction_scope.h"
#include "shared/failure.h"

namespace bathsrv {

namespace {

const QString kCurrentPlan = QStringLiteral("当前计费方案");

// Picks the plan name the row holds for this kind of switch; NoSwitch gives an empty string.
QString successorColumn(const BillingRow& row, SwitchKind kind)
{
    switch (kind) {
    case SwitchKind::OvertimeSwitch: return row.cs_csjffa;
    case SwitchKind::AfterBuyoutSwitch: return row.jb_mdjffa;
    case SwitchKind::AfterSecondBuyoutSwitch: return row.jb_mdjffa2;
    case SwitchKind::NoSwitch: break;
    }
    return {};
}

}  // namespace

void BillEvaluation::EvaluateBill(const QString& key, LookupMode mode)
{
    // Successors are evaluated by segment id, so a bill that switches plans still counts once.
    if (m_figures && mode == LookupMode::ByBillCode)
        ++m_figures->bills;
    DayTime instant = m_db.CurrentDateTime();
    const QString sql = mode == LookupMode::ByBillCode ? billing_sql::segmentsOfBill(key) : billing_sql::segmentById(key);
    Query segments;
    m_db.OpenQuery(sql, segments);

    for (; !segments.eof(); segments.next()) {
        qint64 successorId = 0;
        // Provisional identifiers for the failure message, in case reading the row itself throws.
        QString billCode = key;
        QString segmentId = mode == LookupMode::BySegmentId ? key : QString();
        const DayTime instantBefore = instant;
        const int linesBefore = m_figures ? m_figures->linesWritten : 0;
        try {
            billCode = segments.field(u"kd_code").asText();
            segmentId = segments.field(u"LSID").asText();
            // The clock is read afresh here. A segment billed up to 15:00 is skipped at 14:20 but
            // processed at exactly 15:00, as the comparison is strict.
            if (const DayTime billedTo = BillingRow::readBilledUpTo(segments); m_db.CurrentDateTime() < billedTo) {
                if (m_trace) {  // charged in advance up to a later time
                    BillingEvent event;
                    event.billCode = billCode;
                    event.segment = segments.field(u"LSID").asInteger();
                    event.plan = segments.field(u"fa_name").asText();
                    event.end = billedTo;
                    emitBillingEvent(m_trace, event);
                }
                continue;
            }
            if (BillingRow::readPlanType(segments) != 0)
                continue;
            const BillingRow row = BillingRow::read(segments);

            SqlConnection* connection = m_dm.adoConnection();
            if (!connection)
                throw Failure(failure_text::disconnected(), FailureKind::ConnectionLost);
            // Charge lines, closing and successor stand or fall together: leaving this block by an
            // exception skips the commit.
            TransactionScope transaction(*connection);
            const SwitchKind kind = m_timeCharge.ComputeTimeCharge(row, instant);
            if (kind != SwitchKind::NoSwitch) {
                QString plan = successorColumn(row, kind);
                // This stored value means "keep the plan in use", so the successor gets the
                // closing segment's fa_name instead of the literal text.
                if (plan == kCurrentPlan)
                    plan = row.fa_name;
                m_db.ExecuteSql(billing_sql::closeSegment(row.LSID));
                successorId = OpenNextSegment(row.kd_code, plan, row.cp_bmcode, instant);
                if (m_trace) {
                    BillingEvent event = billingEventAbout(row, BillingEvent::Kind::Switch);
                    event.plan = plan;
                    event.text = row.fa_name;
                    event.end = instant;
                    event.switchKind = kind;
                    event.successor = successorId;
                    emitBillingEvent(m_trace, event);
                }
            }
            transaction.commit();
            if (m_figures)
                ++m_figures->segments;
        } catch (const Failure& failure) {
            // These conditions concern the connection and not this segment, so trying the next one
            // would not help; the caller has to deal with them.
            if (failure.isConnectionLost() || failure.isBusy())
                throw;
            // instant and linesWritten carry over from segment to segment, so the values from
            // before the failed one are put back to match the database.
            instant = instantBefore;
            if (m_figures)
                m_figures->linesWritten = linesBefore;
            if (m_trace) {
                BillingEvent event;
                event.kind = BillingEvent::Kind::RolledBack;
                event.billCode = billCode;
                event.segment = segmentId.toLongLong();
                event.text = failure.message();
                emitBillingEvent(m_trace, event);
            }
            if (m_log) {
                m_log(QStringLiteral("账单 %1 计费段 %2 计费失败，已撤销本段的全部改动: %3")
                          .arg(billCode, segmentId, failure.message()));
            }
            continue;
        }
        // Runs after the commit and outside the try block, so a failure in the successor cannot
        // undo the switch. The nested call has its own query and leaves this loop's position
        // alone.
        if (successorId != 0)
            EvaluateBill(QString::number(successorId), LookupMode::BySegmentId);
    }
}

// Inserts the segment and reads its new id from the result set of the same statement, held in the
// shared ado_Fee. An empty result gives 0, which EvaluateBill takes as no successor to follow.
qint64 BillEvaluation::OpenNextSegment(const QString& billCode, const QString& planName, const QString& bmCode,
                                       DayTime start)
{
    m_db.OpenQuery(billing_sql::insertSegment(billCode, planName, bmCode, start), m_dm.ado_Fee);
    if (m_dm.ado_Fee.isEmpty())
        return 0;
    return m_dm.ado_Fee.field(u"id").asInteger();
}

}  // namespace bathsrv
