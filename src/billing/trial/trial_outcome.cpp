/*
 * Reads segments and lines of a scratch database into plain values and turns the engine's event
 * stream into a list of entries, each with a reason and the lines that followed from it. The
 * recorder leans on event order: a line belongs to the latest entry if instant and segment match.
 * It also keeps the last wait per segment, so that a long trial does not repeat the same wait at
 * each step.
 */
#include "billing/trial/trial_outcome.h"

#include "billing/trial/scratch_billing.h"

#include <algorithm>

namespace bathsrv {

namespace {

Money total(const std::vector<TrialLine>& lines)
{
    Money sum;
    for (const TrialLine& line : lines)
        sum = sum + line.amount;
    return sum;
}

// These kinds tell that a segment is waiting; record() uses this to hold back repeats of them.
bool isWaiting(BillingEvent::Kind kind)
{
    return kind == BillingEvent::Kind::NotDue || kind == BillingEvent::Kind::FreeStart
        || kind == BillingEvent::Kind::OvernightHold;
}

}  // namespace

Money TrialOutcome::totalBefore() const
{
    return total(linesBefore);
}

Money TrialOutcome::totalAfter() const
{
    return total(linesAfter);
}

std::vector<TrialLine> TrialOutcome::removedLines() const
{
    std::vector<TrialLine> removed;
    // Lines are matched by id alone: a line the pass rewrote with another amount still counts as
    // kept, and the change shows in the totals.
    for (const TrialLine& line : linesBefore) {
        const bool kept = std::any_of(linesAfter.begin(), linesAfter.end(),
                                      [&line](const TrialLine& after) { return after.id == line.id; });
        if (!kept)
            removed.push_back(line);
    }
    return removed;
}

std::vector<TrialLine> TrialOutcome::readLines(ScratchBilling& scratch)
{
    // The values below are taken by position, so a change to this column list must be made there
    // too. A NULL lp_flag is read as 0 and leaves the line unflagged.
    const ResultSet rows = scratch.select(QStringLiteral(
        "select LSID, jf_faid, xm_code, xm_name, xf_number, xf_price, xf_money, jf_kssj, jf_jssj, "
        "isnull(lp_flag,0) as lp_flag from cm_zd_mxb order by LSID"));
    std::vector<TrialLine> lines;
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        TrialLine line;
        line.id = rows.value(r, 0).asInteger();
        line.segment = rows.value(r, 1).asInteger();
        line.itemCode = rows.value(r, 2).asText();
        line.itemName = rows.value(r, 3).asText();
        line.quantity = rows.value(r, 4).asMoney();
        line.price = rows.value(r, 5).asMoney();
        line.amount = rows.value(r, 6).asMoney();
        line.start = rows.value(r, 7).asText();
        line.end = rows.value(r, 8).asText();
        line.flagged = rows.value(r, 9).asInteger() != 0;
        lines.push_back(line);
    }
    return lines;
}

std::vector<TrialSegment> TrialOutcome::readSegments(ScratchBilling& scratch)
{
    const ResultSet rows = scratch.select(QStringLiteral(
        "select LSID, jf_faname, cp_bmcode, jf_ksjztime, jf_zhjztime, isnull(jf_zt,0) as jf_zt, jf_mdtime "
        "from cm_zd_jfb order by LSID"));
    std::vector<TrialSegment> segments;
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        TrialSegment segment;
        segment.id = rows.value(r, 0).asInteger();
        segment.plan = rows.value(r, 1).asText();
        segment.bmCode = rows.value(r, 2).asText();
        segment.start = rows.value(r, 3).asText();
        segment.billedTo = rows.value(r, 4).asText();
        // Just the value 1 counts as closed; NULL is read as 0, so such a segment is shown as
        // open.
        segment.closed = rows.value(r, 5).asInteger() == 1;
        segment.boughtOutTo = rows.value(r, 6).asText();
        segments.push_back(segment);
    }
    return segments;
}

void TrialRecorder::record(const BillingEvent& event)
{
    using Kind = BillingEvent::Kind;
    auto& entries = m_outcome.entries;
    if (event.kind == Kind::RolledBack) {
        // Undone: what this evaluation recorded for the segment never happened.
        std::erase_if(entries, [&](const TrialEntry& entry) {
            // Instant and segment must both match, so entries from earlier instants and those of
            // the bill's other segments stay.
            return entry.at == m_at && entry.reason.segment == event.segment;
        });
        m_outcome.failures << QStringLiteral("计费段 %1: %2").arg(event.segment).arg(event.text);
        return;
    }
    if (event.kind == Kind::LineInserted || event.kind == Kind::LineAdded) {
        // A line with no entry for this instant and segment gets one of its own, with the line
        // event itself as the reason, so no amount goes unshown.
        if (entries.empty() || entries.back().at != m_at || entries.back().reason.segment != event.segment) {
            TrialEntry entry;
            entry.at = m_at;
            entry.reason = event;
            entries.push_back(entry);
        }
        auto& lines = entries.back().lines;
        // Whole increments go to one line one at a time: shown as one addition.
        if (!lines.empty() && lines.back().itemCode == event.itemCode && lines.back().end == event.start) {
            // Lines of the same item that join end to start are merged: 10:00 to 11:00 and 11:00
            // to 12:00 at 40 each become quantity 2, amount 80, ending at 12:00. A gap or another
            // item starts a new line.
            lines.back().quantity = lines.back().quantity + event.quantity;
            lines.back().amount = lines.back().amount + event.amount;
            lines.back().end = event.end;
        } else {
            lines.push_back(event);
        }
        // The reason's end follows the last line, so the entry's span covers the whole run of
        // increments.
        if (entries.back().reason.kind == Kind::Increments)
            entries.back().reason.end = event.end;
        return;
    }

    // This returns before the wait memory is touched, so in quiet mode a NotDue between two
    // FreeStart events does not make the second one news.
    if (m_quiet && event.kind == Kind::NotDue)
        return;
    auto last = std::find_if(m_lastWaiting.begin(), m_lastWaiting.end(),
                             [&](const auto& seen) { return seen.first == event.segment; });
    if (isWaiting(event.kind)) {
        // A bill with several open segments is evaluated once for each: a wait is told once.
        const bool told = std::any_of(entries.begin(), entries.end(), [&](const TrialEntry& entry) {
            return entry.at == m_at && entry.reason.segment == event.segment && entry.reason.kind == event.kind;
        });
        if (told)
            return;
        // Whether this wait repeats the segment's last one must be worked out before the memory is
        // overwritten below.
        const bool repeat = last != m_lastWaiting.end() && last->second == event.kind;
        if (last == m_lastWaiting.end())
            m_lastWaiting.emplace_back(event.segment, event.kind);
        else
            last->second = event.kind;
        // In quiet mode FreeStart at 0, 40 and 80 s leaves one entry, at 0 s. Otherwise a repeat
        // at a new instant is still recorded.
        if (repeat && m_quiet)
            return;
    } else if (last != m_lastWaiting.end()) {
        // Another kind of event ends the wait, so if the same wait comes back later it is recorded
        // again.
        m_lastWaiting.erase(last);
    }
    TrialEntry entry;
    entry.at = m_at;
    entry.reason = event;
    entries.push_back(entry);
}

}  // namespace bathsrv
