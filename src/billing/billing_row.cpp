/*
 * Copies the current row of the joined segment and plan query into a plain BillingRow, so pricing
 * can go on without the query. Every column is read through one helper, which puts the column's
 * name in front of a conversion failure. Two single-column reads let a caller look at a row before
 * the whole of it is copied. A failure leaves the read at once, so a half-filled row is not
 * returned.
 */
#include "billing/billing_row.h"

#include "db/query.h"
#include "shared/failure.h"

namespace bathsrv {

namespace {

// Reads columns by name, naming the column when its value does not fit its form.
class RowReader {
public:
    explicit RowReader(const Query& q) : m_q(q) {}

    // Column names are UTF-16 literals: a row is read at every evaluation of a segment, and a
    // name needs no conversion unless it ends up in a message.
    template <typename Read>
    auto get(QStringView column, Read read) const
    {
        try {
            return read(m_q.field(column));
        } catch (const Failure& f) {
            // The kind is passed on unchanged, because the billing pass decides by it whether to
            // stop or to skip the bill.
            throw Failure(QStringLiteral("%1: %2").arg(column, f.message()), f.kind());
        }
    }
    QString text(QStringView c) const { return get(c, [](const SqlValue& v) { return v.asText(); }); }
    qint64 integer(QStringView c) const { return get(c, [](const SqlValue& v) { return qint64(v.asInteger()); }); }
    Money money(QStringView c) const { return get(c, [](const SqlValue& v) { return v.asMoney(); }); }
    DayTime time(QStringView c) const { return get(c, [](const SqlValue& v) { return v.asDateTime(); }); }
    bool boolean(QStringView c) const { return get(c, [](const SqlValue& v) { return v.asBoolean(); }); }

private:
    // Held by reference: the query must outlive the reader and stay on the same row while it is
    // used.
    const Query& m_q;
};

}  // namespace

BillingRow BillingRow::read(const Query& query)
{
    const RowReader r(query);
    BillingRow row;
    row.LSID = r.integer(u"LSID");
    row.kd_code = r.text(u"kd_code");
    row.cp_bmcode = r.text(u"cp_bmcode");
    // Converts the value even when it is null and returns whether it was, so the flag, not the
    // stored time, tells a missing time from a real one.
    const auto nullOrTime = [&r](QStringView column, DayTime& time) {
        return r.get(column, [&time](const SqlValue& v) {
            time = v.asDateTime();
            return v.isNull();
        });
    };
    row.jf_ksjztimeIsNull = nullOrTime(u"jf_ksjztime", row.jf_ksjztime);
    row.jf_zhjztimeIsNull = nullOrTime(u"jf_zhjztime", row.jf_zhjztime);
    row.jf_mdflag = r.boolean(u"jf_mdflag");
    // A null column leaves jf_mdtime empty instead of holding a converted null.
    if (DayTime boughtOutTo; !nullOrTime(u"jf_mdtime", boughtOutTo))
        row.jf_mdtime = boughtOutTo;

    row.fa_name = r.text(u"fa_name");
    row.fa_type = r.integer(u"fa_type");
    row.fa_dw = r.text(u"fa_dw");
    row.fa_xmcode = r.text(u"fa_xmcode");
    row.fa_xmname = r.text(u"fa_xmname");
    row.fa_cscode = r.text(u"fa_cscode");
    row.fa_csname = r.text(u"fa_csname");
    row.fa_mdcode = r.text(u"fa_mdcode");
    row.fa_mdname = r.text(u"fa_mdname");
    row.fa_mdcode2 = r.text(u"fa_mdcode2");
    row.fa_mdname2 = r.text(u"fa_mdname2");
    row.jb_jbzc = r.integer(u"jb_jbzc");
    row.jb_jbjg = r.money(u"jb_jbjg");
    row.jb_jzzc = r.integer(u"jb_jzzc");
    row.jb_jzjg = r.money(u"jb_jzjg");
    row.jb_jzzcfz2 = r.integer(u"jb_jzzcfz2");
    row.jb_jzzcfz1 = r.integer(u"jb_jzzcfz1");
    row.jb_bjflag = r.boolean(u"jb_bjflag");
    row.jb_bjffz = r.integer(u"jb_bjffz");
    row.jb_mdflag = r.boolean(u"jb_mdflag");
    row.jb_mdjg = r.money(u"jb_mdjg");
    row.jb_mdzc = r.integer(u"jb_mdzc");
    row.jb_mdjf = r.boolean(u"jb_mdjf");
    row.jb_mdjffa = r.text(u"jb_mdjffa");
    row.jb_mdjffz = r.integer(u"jb_mdjffz");
    row.jb_mdjg2 = r.money(u"jb_mdjg2");
    row.jb_mdzc2 = r.integer(u"jb_mdzc2");
    row.jb_mdjf2 = r.boolean(u"jb_mdjf2");
    row.jb_mdjffa2 = r.text(u"jb_mdjffa2");
    row.jb_mdjffz2 = r.integer(u"jb_mdjffz2");
    row.cs_csjflag = r.boolean(u"cs_csjflag");
    row.cs_csbzflag = r.boolean(u"cs_csbzflag");
    row.cs_cstime = r.time(u"cs_cstime");
    row.cs_csjffa = r.text(u"cs_csjffa");
    return row;
}

DayTime BillingRow::readBilledUpTo(const Query& query)
{
    return RowReader(query).time(u"jf_zhjztime");
}

qint64 BillingRow::readPlanType(const Query& query)
{
    return RowReader(query).integer(u"fa_type");
}

// The comparison is exact, so an empty or differently written unit counts as hours: a length of 2
// means 2 minutes under "分钟" and 120 minutes under anything else.
int BillingRow::unitFactor() const
{
    return fa_dw == QStringLiteral("分钟") ? 1 : 60;
}

}  // namespace bathsrv
