/*
 * Writes charges as detail lines, keeping one collecting line per bill, item and segment. The
 * first charge inserts the line, and later ones raise its quantity and amount and move its end.
 * Figures and trace follow only after the statement has run, so one that raises is neither counted
 * nor told.
 */
#include "billing/charge_posting.h"

#include "billing/billing_row.h"
#include "billing/billing_statements.h"
#include "db/query_helpers.h"
#include "db/service_data_module.h"

namespace bathsrv {

// Any item other than Basic takes the increment's code, name and price.
void ChargePosting::PostPlanItem(const BillingRow& row, Item item, Money quantity, DayTime start, DayTime end)
{
    const bool basic = item == Item::Basic;
    PostDetailLine(row.kd_code, basic ? row.fa_xmcode : row.fa_cscode, basic ? row.fa_xmname : row.fa_csname,
                   row.LSID, start, end, basic ? row.jb_jbjg : row.jb_jzjg, quantity, row.cp_bmcode);
}

void ChargePosting::PostDetailLine(const QString& billCode, const QString& itemCode, const QString& itemName,
                                   qint64 segmentId, DayTime start, DayTime end, Money price, Money quantity,
                                   const QString& bmCode)
{
    // Worked out once, so line and trace agree: 0.5 at 30.00 gives 15.00.
    const Money amount = quantity.times(price);
    const auto traced = [&](BillingEvent::Kind kind) {
        if (!m_trace)
            return;
        BillingEvent event;
        event.kind = kind;
        event.billCode = billCode;
        event.segment = segmentId;
        event.itemCode = itemCode;
        event.itemName = itemName;
        event.start = start;
        event.end = end;
        event.price = price;
        event.quantity = quantity;
        event.amount = amount;
        emitBillingEvent(m_trace, event);
    };
    if (m_db.RowsExist(billing_sql::collectingLineExists(billCode, itemCode, segmentId))) {
        m_db.ExecuteSql(billing_sql::addToCollectingLine(billCode, itemCode, segmentId, end, quantity, amount));
        if (m_figures)
            ++m_figures->linesWritten;
        // Tells the quantity and amount of this charge, not the line's new totals.
        traced(BillingEvent::Kind::LineAdded);
        return;
    }
    QString lineId;
    m_db.NewGuidText(lineId);
    const DayTime entered = m_db.CurrentDateTime();
    m_db.ExecuteSql(billing_sql::insertDetailLine(billCode, lineId, itemCode, itemName, quantity, price, amount,
                                                  start, end, entered, segmentId, bmCode));
    if (m_figures)
        ++m_figures->linesWritten;
    traced(BillingEvent::Kind::LineInserted);
}

Money ChargePosting::SumSegmentMoney(qint64 segmentId)
{
    // ado_Fee belongs to the data module and is refilled by each call, so the sum is taken out
    // before returning.
    m_db.OpenQuery(billing_sql::sumSegmentMoney(segmentId), m_dm.ado_Fee);
    if (m_dm.ado_Fee.isEmpty())
        return {};
    return m_dm.ado_Fee.field(u"sumfee").asMoney();
}

}  // namespace bathsrv
