#pragma once

#include "billing/trial/trial_outcome.h"

#include <QString>

namespace bathsrv {

class QueryHelpers;

// What a billing pass at an instant would write for one bill, worked out by the engine in a
// scratch database. The business's database is only read: four SELECTs, no transaction, no
// lock beyond what a plain read takes.
class BillPreview final {
public:
    // The four reads, in order: the bill, all its segments, every plan (any of them may follow
    // by a switch), and the detail lines of its segments.
    static QString billStatement(const QString& billCode);
    static QString segmentsStatement(const QString& billCode);
    static QString plansStatement();
    static QString linesStatement(const QString& billCode);

    // Raises a Failure with a message for a person when the bill is unknown or closed, and
    // what the database raises when a read fails.
    static TrialOutcome run(QueryHelpers& source, const QString& billCode, DayTime at);
};

}  // namespace bathsrv
