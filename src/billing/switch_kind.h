#pragma once

namespace bathsrv {

// What pricing a segment found due: no switch, or the plan column that names its successor.
enum class SwitchKind {
    NoSwitch,
    OvertimeSwitch,          // cs_csjffa, at the overtime time of day
    AfterBuyoutSwitch,       // jb_mdjffa, at jf_mdtime
    AfterSecondBuyoutSwitch, // jb_mdjffa2, at jf_mdtime
};

// How EvaluateBill finds its segments.
enum class LookupMode {
    ByBillCode,   // every open segment of a bill
    BySegmentId,  // one segment, given as the decimal text of its LSID
};

}  // namespace bathsrv
