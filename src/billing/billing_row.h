#pragma once

#include "shared/day_time.h"
#include "shared/money.h"

#include <QString>

#include <optional>

namespace bathsrv {

class Query;

// One open segment joined with its plan, as fetched: the evaluation reads every value from
// this snapshot, also after it has written to the segment.
struct BillingRow {
    // Segment (cm_zd_jfb)
    qint64 LSID = 0;
    QString kd_code;
    QString cp_bmcode;
    DayTime jf_ksjztime;
    DayTime jf_zhjztime;
    bool jf_ksjztimeIsNull = false;
    bool jf_zhjztimeIsNull = false;
    bool jf_mdflag = false;
    std::optional<DayTime> jf_mdtime;

    // Plan (cm_zd_jffa)
    QString fa_name;
    qint64 fa_type = 0;
    QString fa_dw;
    QString fa_xmcode, fa_xmname;
    QString fa_cscode, fa_csname;
    QString fa_mdcode, fa_mdname;
    QString fa_mdcode2, fa_mdname2;
    qint64 jb_jbzc = 0;
    Money jb_jbjg;
    qint64 jb_jzzc = 0;
    Money jb_jzjg;
    qint64 jb_jzzcfz2 = 0;
    qint64 jb_jzzcfz1 = 0;
    bool jb_bjflag = false;
    qint64 jb_bjffz = 0;
    bool jb_mdflag = false;
    Money jb_mdjg;
    qint64 jb_mdzc = 0;
    bool jb_mdjf = false;
    QString jb_mdjffa;
    qint64 jb_mdjffz = 0;
    Money jb_mdjg2;
    qint64 jb_mdzc2 = 0;
    bool jb_mdjf2 = false;
    QString jb_mdjffa2;
    qint64 jb_mdjffz2 = 0;
    bool cs_csjflag = false;
    bool cs_csbzflag = false;
    DayTime cs_cstime;
    QString cs_csjffa;

    // Reads the query's current row. Raises a Failure naming the column when a value cannot be
    // read in its form.
    static BillingRow read(const Query& query);
    // The two values looked at before a row is read whole: its jf_zhjztime and fa_type.
    static DayTime readBilledUpTo(const Query& query);
    static qint64 readPlanType(const Query& query);

    // Minutes in one plan unit: 1 for a minute plan ("分钟" exactly), 60 otherwise.
    int unitFactor() const;
};

}  // namespace bathsrv
