/*
 * Builds statement texts only; running them, and the transaction around them, is the caller's
 * part. Texts, times and money pass through the sql helpers, which turn them into literals. A
 * segment is open while jf_zt is 0, and its detail lines point back to it through jf_faid, which
 * holds the LSID. Lines whose lp_flag is set are neither added to nor deleted here, but they do
 * count in the segment's sum.
 */
#include "billing/billing_statements.h"

#include "shared/sql_literal.h"

namespace bathsrv::billing_sql {

namespace {

QString num(qint64 v)
{
    return QString::number(v);
}

// The condition must stay a single comparison or be bracketed, since the open filter is appended
// with "and", which binds tighter than "or". The inner join drops a segment whose plan name
// matches no plan.
QString segmentQuery(const QString& condition)
{
    return QStringLiteral("select a.*,b.* from cm_zd_jfb a  inner join cm_zd_jffa b on a.jf_faname=b.fa_name  where ")
        + condition + QStringLiteral(" and a.jf_zt=0 ");
}

}  // namespace

// A null kd_status counts as open. When no bill is open the inner list is empty and every segment
// is deleted.
QString deleteSegmentsOfClosedBills()
{
    return QStringLiteral(
        "delete cm_zd_jfb where kd_code not in (select kd_code from cm_zd_kdb where isnull(kd_status,0)=0) ");
}

// The row limit grows with the offset. With 12 open segments, offset 0 returns 5 rows, offset 5
// returns 7, offset 10 returns 2 and offset 15 none, which ends the cycle. A bill code comes back
// once for each of its segments on the page.
QString openSegmentPage(qint64 offset)
{
    return QStringLiteral("select top ") + num(offset + 5) + QStringLiteral(" kd_code ")
        + QStringLiteral(" from cm_zd_jfb ") + QStringLiteral(" where isnull(jf_zt,0)=0 ")
        + QStringLiteral("   and LSID not in (select top ") + num(offset)
        + QStringLiteral(" LSID from cm_zd_jfb cm_zd_jfb where isnull(jf_zt,0)=0) ");
}

QString segmentsOfBill(const QString& billCode)
{
    return segmentQuery(QStringLiteral("a.kd_code=") + sql::text(billCode));
}

QString segmentById(const QString& segmentId)
{
    return segmentQuery(QStringLiteral("a.LSID=") + segmentId);
}

QString closeSegment(qint64 lsid)
{
    return QStringLiteral("update cm_zd_jfb set jf_zt=1 where LSID=") + num(lsid);
}

// Start is written to both time columns, so the new segment begins with nothing billed. The select
// has to stay in the same batch as the insert, because SCOPE_IDENTITY() sees only identities made
// in its own scope.
QString insertSegment(const QString& billCode, const QString& planName, const QString& bmCode, DayTime start)
{
    const QString s = sql::dateTime(start);
    return QStringLiteral("insert into cm_zd_jfb (kd_code,jf_faname,cp_bmcode,jf_ksjztime,jf_zhjztime)  values (")
        + sql::text(billCode) + QLatin1Char(',') + sql::text(planName) + QLatin1Char(',') + sql::text(bmCode)
        + QLatin1Char(',') + s + QLatin1Char(',') + s + QStringLiteral(") ")
        + QStringLiteral(" select SCOPE_IDENTITY() as id");
}

QString setBilledUpTo(qint64 lsid, DayTime billedUpTo)
{
    return QStringLiteral("update cm_zd_jfb set jf_zhjztime=") + sql::dateTime(billedUpTo)
        + QStringLiteral(" where LSID=") + num(lsid);
}

// Must select by the same conditions as addToCollectingLine. If they differed, the caller could
// update no line at all and lose the charge, or insert a second line beside the first.
QString collectingLineExists(const QString& billCode, const QString& itemCode, qint64 segmentId)
{
    return QStringLiteral("select top 1 1 from cm_zd_mxb  where kd_code=") + sql::text(billCode)
        + QStringLiteral("   and xm_code=") + sql::text(itemCode) + QStringLiteral("   and jf_faid=") + num(segmentId)
        + QStringLiteral("   and isnull(lp_flag,0)=0 ");
}

// Adds to what the line holds: 2 for 40.00 plus 0.5 for 10.00 becomes 2.5 for 50.00. The isnull
// calls matter because null plus a number is null in SQL. The line's start and unit price stay as
// first inserted.
QString addToCollectingLine(const QString& billCode, const QString& itemCode, qint64 segmentId, DayTime end,
                            Money quantity, Money amount)
{
    return QStringLiteral("update cm_zd_mxb  set jf_jssj=") + sql::dateTime(end) + QLatin1Char(',')
        + QStringLiteral("     xf_number=isnull(xf_number,0)+") + sql::money(quantity) + QLatin1Char(',')
        + QStringLiteral("     xf_money=isnull(xf_money,0)+") + sql::money(amount)
        + QStringLiteral(" where kd_code=") + sql::text(billCode) + QStringLiteral("   and xm_code=")
        + sql::text(itemCode) + QStringLiteral("   and jf_faid=") + num(segmentId)
        + QStringLiteral("   and isnull(lp_flag,0)=0");
}

QString insertDetailLine(const QString& billCode, const QString& lineId, const QString& itemCode,
                         const QString& itemName, Money quantity, Money price, Money amount, DayTime start,
                         DayTime end, DayTime entered, qint64 segmentId, const QString& bmCode)
{
    // The order must match the column list below, one value for each of its 14 columns. The two
    // fixed texts, "system" and "automatic billing", mark the line as written by the engine.
    const QStringList values = {
        sql::text(billCode),   sql::text(lineId),     sql::text(itemCode),
        sql::text(itemName),   sql::money(quantity),  sql::money(price),
        sql::money(amount),    sql::dateTime(start),  sql::dateTime(end),
        sql::dateTime(entered), sql::text(QStringLiteral("系统")), num(segmentId),
        sql::text(QStringLiteral("自动计费")), sql::text(bmCode),
    };
    return QStringLiteral("insert into cm_zd_mxb  (kd_code,zd_dpk,xm_code,xm_name,xf_number,xf_price,xf_money,  "
                          "jf_kssj,jf_jssj,ld_time,ld_men,jf_faid,xf_mem,cp_bmcode)  values (")
        + values.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Without lines, sum still returns one row, holding null.
QString sumSegmentMoney(qint64 segmentId)
{
    return QStringLiteral("select sum(xf_money) as sumfee   from cm_zd_mxb where jf_faid=") + num(segmentId);
}

QString deleteChargesForFirstBuyout(qint64 lsid)
{
    return QStringLiteral("delete cm_zd_mxb where isnull(lp_flag,0)=0 and jf_faid=") + sql::text(num(lsid));
}

// State and flag go in as bare digits, '0' or '1'. Billed-up-to moves to the end of the buyout
// together with jf_mdtime, so the period already paid for is not charged again.
QString markFirstBuyout(qint64 lsid, char state, char followUpFlag, DayTime end)
{
    const QString e = sql::dateTime(end);
    return QStringLiteral("update cm_zd_jfb set jf_zt=") + QLatin1Char(state) + QStringLiteral(",jf_mdflag=")
        + QLatin1Char(followUpFlag) + QStringLiteral(",jf_mdtime=") + e + QStringLiteral(",jf_zhjztime=") + e
        + QStringLiteral(" where LSID=") + num(lsid);
}

// Picks the same rows as the first buyout's delete, so a first buyout line goes too unless its
// lp_flag is set.
QString deleteChargesForSecondBuyout(qint64 lsid)
{
    return QStringLiteral("delete cm_zd_mxb where jf_faid=") + sql::text(num(lsid))
        + QStringLiteral(" and isnull(lp_flag,0)=0");
}

// Sets jf_mdflag to 1 in every case, as no further buyout stage follows this one.
QString markSecondBuyout(qint64 lsid, char state, DayTime end)
{
    const QString e = sql::dateTime(end);
    return QStringLiteral("update cm_zd_jfb set  jf_zt=") + QLatin1Char(state) + QStringLiteral(",jf_mdflag=1")
        + QStringLiteral(",jf_mdtime=") + e + QStringLiteral(",jf_zhjztime=") + e + QStringLiteral(" where LSID=")
        + num(lsid);
}

}  // namespace bathsrv::billing_sql
