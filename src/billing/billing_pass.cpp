#include "billing/billing_pass.h"

#include "billing/bill_evaluation.h"
#include "billing/billing_statements.h"
#include "db/connection_failure.h"
#include "db/query.h"
#include "db/query_helpers.h"
#include "shared/failure.h"

namespace bathsrv {

void BillingPass::RunBillingPass()
{
    m_lastPageEmpty = false;
    m_db.ExecuteSql(billing_sql::deleteSegmentsOfClosedBills());

    try {
        Query page;
        m_db.OpenQuery(billing_sql::openSegmentPage(BillingPageOffset), page);
        if (page.isEmpty()) {
            BillingPageOffset = 0;
            m_lastPageEmpty = true;
            return;
        }
        for (; !page.eof(); page.next()) {
            QString billCode;
            try {
                billCode = page.field(u"kd_code").asText();
                m_evaluation.EvaluateBill(billCode, LookupMode::ByBillCode);
            } catch (const Failure& failure) {
                // A busy database would hold up every later bill of the page as well.
                if (failure.isConnectionLost() || failure.isBusy())
                    throw;
                if (m_log)
                    m_log(QStringLiteral("账单 %1 计费失败: %2").arg(billCode, failure.message()));
            }
        }
        BillingPageOffset += 5;
    } catch (const Failure& failure) {
        // The text is the fixed one; the kind stays the one the driver reported, so only a
        // connection that is really gone sends the service back to connecting.
        if (m_log && failure.message() != failure_text::disconnected())
            m_log(failure.message());
        throw Failure(failure_text::disconnected(), failure.kind());
    } catch (const std::exception& e) {
        if (m_log)
            m_log(QString::fromUtf8(e.what()));
        throw Failure(failure_text::disconnected(), FailureKind::General);
    }
}

}  // namespace bathsrv
