#pragma once

#include "billing/billing_trace.h"
#include "shared/day_time.h"
#include "shared/money.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace bathsrv {

class ScratchBilling;

// One consumption detail line of a trial's scratch database.
struct TrialLine {
    qint64 id = 0;  // the line's own LSID
    qint64 segment = 0;
    QString itemCode, itemName;
    Money quantity, price, amount;
    QString start, end;  // as stored, "yyyy-MM-dd hh:mm:ss"
    bool flagged = false;  // lp_flag set by the front desk: the engine leaves it alone
};

// One billing segment of a trial's scratch database.
struct TrialSegment {
    qint64 id = 0;
    QString plan, bmCode, start, billedTo, boughtOutTo;  // boughtOutTo empty while not bought out
    bool closed = false;
};

// A reason and the detail lines written for it: a basic period and its line, two whole
// increments and the line they went to, a switch (no lines).
struct TrialEntry {
    DayTime at;  // the evaluation that did it
    BillingEvent reason;
    std::vector<BillingEvent> lines;  // LineInserted or LineAdded, merged per line
};

// What the engine did in a scratch database, and the database before and after.
struct TrialOutcome {
    QString bill;
    DayTime from, to;
    std::vector<TrialSegment> segmentsBefore, segmentsAfter;
    std::vector<TrialLine> linesBefore, linesAfter;
    std::vector<TrialEntry> entries;
    QStringList failures;  // segments the engine undid, with why

    Money totalBefore() const;
    Money totalAfter() const;
    // Lines that were there before and are gone (a buyout replaces them).
    std::vector<TrialLine> removedLines() const;

    static std::vector<TrialLine> readLines(ScratchBilling& scratch);
    static std::vector<TrialSegment> readSegments(ScratchBilling& scratch);
};

// Turns the engine's events into the entries of an outcome, as they come.
class TrialRecorder final {
public:
    explicit TrialRecorder(TrialOutcome& outcome) : m_outcome(outcome) {}

    // The evaluations that follow run at `at`.
    void setInstant(DayTime at) { m_at = at; }
    // For evaluations every 40 seconds: leaves out segments not yet due, and a free start or an
    // overnight hold after its first time in a row, which would otherwise fill the outcome.
    void setQuiet(bool quiet) { m_quiet = quiet; }

    void record(const BillingEvent& event);

private:
    TrialOutcome& m_outcome;
    DayTime m_at;
    bool m_quiet = false;
    std::vector<std::pair<qint64, BillingEvent::Kind>> m_lastWaiting;  // per segment
};

}  // namespace bathsrv
