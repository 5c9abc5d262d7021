/*
 * Turns plan lengths into minutes and end times, rejecting out-of-range input before it multiplies
 * or adds.
 */
#include "billing/plan_time.h"

#include "billing/billing_row.h"
#include "shared/failure.h"

#include <cstdlib>

namespace bathsrv::plan_time {

DayTime addMinutes(DayTime at, qint64 minutes, const BillingRow& row, const char* column)
{
    // The limit applies to both signs, so smaller negative lengths pass; a caller that needs time
    // to advance must check for them itself.
    if (std::llabs(minutes) > kMaxMinutes) {
        throw Failure(QStringLiteral("计费方案“%1”的 %2 超出范围(%3 分钟)")
                          .arg(row.fa_name, QLatin1String(column))
                          .arg(minutes));
    }
    return at.plusMinutes(minutes);
}

qint64 planMinutes(qint64 units, int unitFactor, const BillingRow& row, const char* column)
{
    // Checking before the multiplication keeps the product from overflowing. Two million units of
    // 60 pass here, and addMinutes() then rejects the resulting 120,000,000 minutes.
    if (std::llabs(units) > kMaxMinutes) {
        throw Failure(QStringLiteral("计费方案“%1”的 %2 超出范围(%3)")
                          .arg(row.fa_name, QLatin1String(column))
                          .arg(units));
    }
    return units * unitFactor;
}

DayTime addPlanUnits(DayTime at, qint64 units, int unitFactor, const BillingRow& row, const char* column)
{
    return addMinutes(at, planMinutes(units, unitFactor, row, column), row, column);
}

}  // namespace bathsrv::plan_time
