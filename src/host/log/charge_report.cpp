/*
 * Reports billing changes by comparing snapshots: a call renders the engine's lines on open bills
 * as text, returns those whose text differs from the one remembered under the same LSID, and then
 * remembers the new set.
 */
#include "host/log/charge_report.h"

#include "db/query.h"
#include "db/query_helpers.h"

namespace bathsrv {

// A bill whose kd_status is NULL counts as open, just like 0.
QString ChargeReport::statement()
{
    // Only the engine's own lines ("自动计费") of bills still open: what it reports stays
    // bounded by the open bills, however long the table grows.
    return QStringLiteral(
        "select m.LSID, m.kd_code, m.cp_bmcode, m.xm_name, m.xf_number, m.xf_price, m.xf_money, m.jf_kssj, m.jf_jssj "
        "from cm_zd_mxb m inner join cm_zd_kdb k on k.kd_code=m.kd_code "
        "where isnull(k.kd_status,0)=0 and m.xf_mem='自动计费' order by m.LSID");
}

QStringList ChargeReport::changesSinceLastCall()
{
    Query query;
    m_db.OpenQuery(statement(), query);
    QStringList lines;
    // Built anew on each call, so lines of closed bills drop out and the memory stays bounded by
    // the open ones.
    QHash<qint64, QString> seen;
    for (; !query.eof(); query.next()) {
        const qint64 id = query.field(u"LSID").asInteger();
        const QString from = query.field(u"jf_kssj").asDateTime().toSqlText();
        const QString to = query.field(u"jf_jssj").asDateTime().toSqlText();
        const QString text = QStringLiteral("计费 %1 %2 %3 %4 × %5 = %6 (%7 至 %8)")
                                 .arg(query.field(u"kd_code").asText(), query.field(u"cp_bmcode").asText(),
                                      query.field(u"xm_name").asText(),
                                      query.field(u"xf_number").asMoney().toSqlText(),
                                      query.field(u"xf_price").asMoney().toSqlText(),
                                      query.field(u"xf_money").asMoney().toSqlText(), from.left(16), to.left(16));
        // An id not seen before yields an empty string, which never equals the text, so new lines
        // are reported too.
        if (m_seen.value(id) != text)
            lines << text;
        seen.insert(id, text);
    }
    // Replaced only after the whole result was read: if a read raises midway, the next call still
    // compares with the old set.
    m_seen = std::move(seen);
    return lines;
}

}  // namespace bathsrv
