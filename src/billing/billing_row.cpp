#include "billing/billing_row.h"

#include "db/query.h"
#include "shared/failure.h"

namespace bathsrv {

namespace {

// Reads columns by name, naming the column when its value does not fit its form.
class RowReader {
public:
    explicit RowReader(const Query& q) : m_q(q) {}

    template <typename Read>
    auto get(const char* column, Read read) const
    {
        const QString name = QLatin1String(column);
        try {
            return read(m_q.field(name));
        } catch (const Failure& f) {
            throw Failure(QStringLiteral("%1: %2").arg(name, f.message()), f.kind());
        }
    }
    QString text(const char* c) const { return get(c, [](const SqlValue& v) { return v.asText(); }); }
    qint64 integer(const char* c) const { return get(c, [](const SqlValue& v) { return qint64(v.asInteger()); }); }
    Money money(const char* c) const { return get(c, [](const SqlValue& v) { return v.asMoney(); }); }
    DayTime time(const char* c) const { return get(c, [](const SqlValue& v) { return v.asDateTime(); }); }
    bool boolean(const char* c) const { return get(c, [](const SqlValue& v) { return v.asBoolean(); }); }
    bool isNull(const char* c) const { return get(c, [](const SqlValue& v) { return v.isNull(); }); }

private:
    const Query& m_q;
};

}  // namespace

BillingRow BillingRow::read(const Query& query)
{
    const RowReader r(query);
    BillingRow row;
    row.LSID = r.integer("LSID");
    row.kd_code = r.text("kd_code");
    row.cp_bmcode = r.text("cp_bmcode");
    row.jf_ksjztime = r.time("jf_ksjztime");
    row.jf_zhjztime = r.time("jf_zhjztime");
    row.jf_ksjztimeIsNull = r.isNull("jf_ksjztime");
    row.jf_zhjztimeIsNull = r.isNull("jf_zhjztime");
    row.jf_mdflag = r.boolean("jf_mdflag");
    if (!r.isNull("jf_mdtime"))
        row.jf_mdtime = r.time("jf_mdtime");

    row.fa_name = r.text("fa_name");
    row.fa_type = r.integer("fa_type");
    row.fa_dw = r.text("fa_dw");
    row.fa_xmcode = r.text("fa_xmcode");
    row.fa_xmname = r.text("fa_xmname");
    row.fa_cscode = r.text("fa_cscode");
    row.fa_csname = r.text("fa_csname");
    row.fa_mdcode = r.text("fa_mdcode");
    row.fa_mdname = r.text("fa_mdname");
    row.fa_mdcode2 = r.text("fa_mdcode2");
    row.fa_mdname2 = r.text("fa_mdname2");
    row.jb_jbzc = r.integer("jb_jbzc");
    row.jb_jbjg = r.money("jb_jbjg");
    row.jb_jzzc = r.integer("jb_jzzc");
    row.jb_jzjg = r.money("jb_jzjg");
    row.jb_jzzcfz2 = r.integer("jb_jzzcfz2");
    row.jb_jzzcfz1 = r.integer("jb_jzzcfz1");
    row.jb_bjflag = r.boolean("jb_bjflag");
    row.jb_bjffz = r.integer("jb_bjffz");
    row.jb_mdflag = r.boolean("jb_mdflag");
    row.jb_mdjg = r.money("jb_mdjg");
    row.jb_mdzc = r.integer("jb_mdzc");
    row.jb_mdjf = r.boolean("jb_mdjf");
    row.jb_mdjffa = r.text("jb_mdjffa");
    row.jb_mdjffz = r.integer("jb_mdjffz");
    row.jb_mdjg2 = r.money("jb_mdjg2");
    row.jb_mdzc2 = r.integer("jb_mdzc2");
    row.jb_mdjf2 = r.boolean("jb_mdjf2");
    row.jb_mdjffa2 = r.text("jb_mdjffa2");
    row.jb_mdjffz2 = r.integer("jb_mdjffz2");
    row.cs_csjflag = r.boolean("cs_csjflag");
    row.cs_csbzflag = r.boolean("cs_csbzflag");
    row.cs_cstime = r.time("cs_cstime");
    row.cs_csjffa = r.text("cs_csjffa");
    return row;
}

DayTime BillingRow::readBilledUpTo(const Query& query)
{
    return RowReader(query).time("jf_zhjztime");
}

qint64 BillingRow::readPlanType(const Query& query)
{
    return RowReader(query).integer("fa_type");
}

int BillingRow::unitFactor() const
{
    return fa_dw == QStringLiteral("分钟") ? 1 : 60;
}

}  // namespace bathsrv
