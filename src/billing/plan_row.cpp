/*
 * Builds the insert for one plan by setting a list of rendered values against a fixed list of
 * columns. The two match by position alone, 34 entries each, so a field added or moved in one must
 * be added or moved in the other.
 */
#include "billing/plan_row.h"

#include "shared/sql_literal.h"

#include <QStringList>

namespace bathsrv {

QString insertPlanStatement(const PlanRow& p)
{
    auto t = [](const QString& s) { return sql::text(s); };
    auto n = [](qint64 v) { return QString::number(v); };
    auto b = [](bool v) { return QString::number(v ? 1 : 0); };
    // Prices are inserted as the text given, without quotes or escaping, so each must already be a
    // valid SQL number such as 100 or 12.50.
    const QStringList values = {
        t(p.name), n(p.type), t(p.unit), t(p.basicCode), t(p.basicName), t(p.incCode), t(p.incName),
        t(p.buyCode), t(p.buyName), t(p.buyCode2), t(p.buyName2), n(p.basicLength), p.basicPrice,
        n(p.incLength), p.incPrice, n(p.wholeThreshold), n(p.halfThreshold), b(p.freeStart), n(p.freeMinutes),
        b(p.buyout), p.buyPrice, n(p.buyLength), b(p.chargeAfterBuyout), t(p.afterBuyoutPlan),
        n(p.afterBuyoutWait), p.buyPrice2, n(p.buyLength2), b(p.chargeAfterBuyout2), t(p.afterBuyoutPlan2),
        n(p.afterBuyoutWait2), b(p.overtime), b(p.overtimeOnStartDay), t(p.overtimeAt), t(p.overtimePlan),
    };
    // The whole threshold jb_jzzcfz2 comes before the half threshold jb_jzzcfz1; both are numbers,
    // so a swap would raise no SQL error.
    return QStringLiteral("insert into cm_zd_jffa (fa_name,fa_type,fa_dw,fa_xmcode,fa_xmname,fa_cscode,fa_csname,"
                          "fa_mdcode,fa_mdname,fa_mdcode2,fa_mdname2,jb_jbzc,jb_jbjg,jb_jzzc,jb_jzjg,jb_jzzcfz2,"
                          "jb_jzzcfz1,jb_bjflag,jb_bjffz,jb_mdflag,jb_mdjg,jb_mdzc,jb_mdjf,jb_mdjffa,jb_mdjffz,"
                          "jb_mdjg2,jb_mdzc2,jb_mdjf2,jb_mdjffa2,jb_mdjffz2,cs_csjflag,cs_csbzflag,cs_cstime,"
                          "cs_csjffa) values (")
        + values.join(QLatin1Char(',')) + QLatin1Char(')');
}

}  // namespace bathsrv
