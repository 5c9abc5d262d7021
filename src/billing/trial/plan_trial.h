#pragma once

#include "billing/trial/trial_outcome.h"
#include "db/result_set.h"

#include <QString>

namespace bathsrv {

// A billing plan tried on a made-up timed item: a segment that starts at `from` on a bill of
// its own, evaluated every 40 seconds as the service does, up to `to`, and once more at `to`
// as if the guest left then. Everything happens in a scratch database.
class PlanTrial final {
public:
    static constexpr qint64 kEveryMs = 40'000;
    static constexpr qint64 kLongestDays = 31;

    // The made-up bill's code.
    static QString billCode() { return QStringLiteral("试算"); }

    // `plans` are rows of cm_zd_jffa (from the database or a plans file); `planName` must be
    // among them. `room` goes into the segment's cp_bmcode. Raises a Failure with a message for
    // a person for an unknown plan or a span that is empty or longer than kLongestDays.
    static TrialOutcome run(const ResultSet& plans, const QString& planName, DayTime from, DayTime to,
                            const QString& room = {});
};

}  // namespace bathsrv
