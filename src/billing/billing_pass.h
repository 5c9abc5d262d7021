#pragma once

#include "billing/billing_log.h"

namespace bathsrv {

class BillEvaluation;
class QueryHelpers;

// One billing pass: removes the segments of bills that are no longer open, then evaluates the
// bills of one page of open segments. Successive passes walk the pages and start again from
// the first when a page comes back empty.
class BillingPass final {
public:
    BillingPass(QueryHelpers& db, BillEvaluation& evaluation, BillingLog log)
        : m_db(db), m_evaluation(evaluation), m_log(std::move(log)) {}

    // Raises the delete's own failure, or "连接已断开!" when the page cannot be read, or the
    // connection is lost or the database busy while bills are evaluated; that failure keeps the
    // kind of the one that caused it (ConnectionLost only for a lost connection), and its own
    // message goes to the log first. The offset then stays as it was, so the next pass fetches
    // the same page. A bill that fails for another reason is reported and skipped.
    void RunBillingPass();

    // Open segments the page query skips: 0 at start, +5 per complete page, 0 after an empty one.
    qint64 BillingPageOffset = 0;

    // Whether the last pass found an empty page (a full cycle has just ended).
    bool lastPageWasEmpty() const { return m_lastPageEmpty; }

private:
    QueryHelpers& m_db;
    BillEvaluation& m_evaluation;
    BillingLog m_log;
    bool m_lastPageEmpty = false;
};

}  // namespace bathsrv
