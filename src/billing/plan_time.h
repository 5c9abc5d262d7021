#pragma once

#include "shared/day_time.h"

#include <QString>

namespace bathsrv {

struct BillingRow;

// Time arithmetic on plan durations, guarded so that absurd lengths in a plan row fail that
// segment with a message instead of overflowing.
namespace plan_time {

// Longest duration a plan may give, in minutes (about 190 years).
inline constexpr qint64 kMaxMinutes = 100'000'000;

// `units` × `unitFactor`, raising a Failure naming the plan and `column` when out of range.
qint64 planMinutes(qint64 units, int unitFactor, const BillingRow& row, const char* column);
// `at` plus `units` × `unitFactor` minutes. Raises a Failure naming the plan and `column` when
// the duration is out of range.
DayTime addPlanUnits(DayTime at, qint64 units, int unitFactor, const BillingRow& row, const char* column);
// `at` plus `minutes` minutes, with the same guard.
DayTime addMinutes(DayTime at, qint64 minutes, const BillingRow& row, const char* column);

}  // namespace plan_time
}  // namespace bathsrv
