/*
 * Renders a finished trial outcome twice over: text() as Chinese lines for a person, json() as one
 * object for scripts. Neither changes the outcome. Both walk the entries in stored order and word
 * a cause through the same reason(), so the two renderings agree on it. An entry whose reason is
 * itself a detail line gets no cause in either. The mode changes the heading, time stamps and
 * closing total of the text, but only one value in the JSON.
 */
#include "billing/trial/trial_report.h"

#include <QJsonArray>

namespace bathsrv {

namespace {

using Kind = BillingEvent::Kind;

QString t(DayTime time)
{
    return time.toSqlText();
}

// The JSON carries amounts in this text form too, not as JSON numbers, so no floating-point
// rounding touches them.
QString m(Money money)
{
    return money.toSqlText();
}

// These words are the `kind` values in the JSON, so renaming one breaks a script that compares it.
// Both line kinds become "line"; the `action` of each line tells them apart.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::NotDue: return QStringLiteral("not_due");
    case Kind::FreeStart: return QStringLiteral("free_start");
    case Kind::Basic: return QStringLiteral("basic");
    case Kind::Increments: return QStringLiteral("increments");
    case Kind::AdvancePart: return QStringLiteral("advance_part");
    case Kind::FirstBuyout: return QStringLiteral("first_buyout");
    case Kind::SecondBuyout: return QStringLiteral("second_buyout");
    case Kind::OvernightHold: return QStringLiteral("overnight_hold");
    case Kind::Switch: return QStringLiteral("switch");
    case Kind::LineInserted:
    case Kind::LineAdded: return QStringLiteral("line");
    case Kind::RolledBack: return QStringLiteral("rolled_back");
    }
    // Reached when no case matches. Without a default label a compiler can warn about a new kind
    // that has no word here.
    return {};
}

QString lineText(const BillingEvent& line)
{
    if (line.kind == Kind::LineAdded) {
        return QStringLiteral("累加 %1 %2 +%3 +%4，止于 %5")
            .arg(line.itemCode, line.itemName, m(line.quantity), m(line.amount), t(line.end));
    }
    // The arg() overload with several texts fills all markers in one pass, so an item name that
    // happens to contain "%3" stays as it is.
    return QStringLiteral("新增 %1 %2 %3 × %4 = %5，%6 至 %7")
        .arg(line.itemCode, line.itemName, m(line.quantity), m(line.price), m(line.amount), t(line.start), t(line.end));
}

// Words a line read from the database. Its start and end are already text and go in as stored,
// unlike the DayTime values of an event. %8 is empty unless the line is flagged.
QString storedLineText(const TrialLine& line)
{
    return QStringLiteral("%1 %2 %3 × %4 = %5，%6 至 %7%8")
        .arg(line.itemCode, line.itemName, m(line.quantity), m(line.price), m(line.amount), line.start, line.end,
             line.flagged ? QStringLiteral("（前台标记，计费不改动）") : QString());
}

QJsonObject lineJson(const TrialLine& line)
{
    return {{QStringLiteral("id"), line.id},
            {QStringLiteral("segment"), line.segment},
            {QStringLiteral("item_code"), line.itemCode},
            {QStringLiteral("item_name"), line.itemName},
            {QStringLiteral("quantity"), m(line.quantity)},
            {QStringLiteral("price"), m(line.price)},
            {QStringLiteral("amount"), m(line.amount)},
            {QStringLiteral("start"), line.start},
            {QStringLiteral("end"), line.end},
            {QStringLiteral("flagged"), line.flagged}};
}

// An empty vector gives an empty array, so the key is present in the JSON either way.
QJsonArray linesJson(const std::vector<TrialLine>& lines)
{
    QJsonArray array;
    for (const TrialLine& line : lines)
        array.append(lineJson(line));
    return array;
}

}  // namespace

// The kind decides what the shared fields mean: `text` is the plan moved to for an overnight hold,
// the plan that ended for a switch, and the whole message for a rollback. Check this before
// reusing a field for another kind.
QString TrialReport::reason(const BillingEvent& e)
{
    switch (e.kind) {
    case Kind::NotDue:
        return QStringLiteral("已提前计费到 %1，此刻不计费").arg(t(e.end));
    case Kind::FreeStart:
        return QStringLiteral("免费时段：开始后 %1 分钟，不到 %2 分钟，暂不计费").arg(e.minutes).arg(e.threshold);
    case Kind::Basic:
        return QStringLiteral("基本时段，提前计费：%1 至 %2").arg(t(e.start), t(e.end));
    case Kind::Increments:
        // Each arg() call fills the lowest markers still open: the count takes %1, the two times
        // %2 and %3, the minutes %4. Reordering the calls would put values in the wrong places
        // without an error.
        return QStringLiteral("%1 个整加时单位：%2 至 %3（已过 %4 分钟）")
            .arg(e.count)
            .arg(t(e.start), t(e.end))
            .arg(e.minutes);
    case Kind::AdvancePart:
        // Only a quantity of exactly 1 reads as a whole increment; any other value reads as half
        // of one.
        return QStringLiteral("提前计%1加时单位：余 %2 分钟，超过 %3 分钟；%4 至 %5")
            .arg(e.quantity == Money::fromWhole(1) ? QStringLiteral("一个") : QStringLiteral("半个"))
            .arg(e.minutes)
            .arg(e.threshold)
            .arg(t(e.start), t(e.end));
    case Kind::FirstBuyout:
        return QStringLiteral("第一次买断：本段计费达到买断价 %1，原计费明细换成一条买断明细，%2 至 %3")
            .arg(m(e.price), t(e.start), t(e.end));
    case Kind::SecondBuyout:
        return QStringLiteral("第二次买断：本段计费达到第二次买断价 %1，原计费明细换成一条买断明细，%2 至 %3")
            .arg(m(e.price), t(e.start), t(e.end));
    case Kind::OvernightHold:
        return QStringLiteral("买断后过夜，不再计费；%1 转入方案“%2”").arg(t(e.end), e.text);
    case Kind::Switch: {
        QString why;
        switch (e.switchKind) {
        case SwitchKind::OvertimeSwitch: why = QStringLiteral("到超时时间"); break;
        case SwitchKind::AfterBuyoutSwitch: why = QStringLiteral("买断时段结束"); break;
        case SwitchKind::AfterSecondBuyoutSwitch: why = QStringLiteral("第二次买断时段结束"); break;
        case SwitchKind::NoSwitch: break;
        }
        return QStringLiteral("%1，方案“%2”结束，自 %3 起转入方案“%4”（计费段 %5）")
            .arg(why, e.text, t(e.end), e.plan)
            .arg(e.successor);
    }
    // Gives the line's own wording. text() and json() test for these kinds first and do not ask
    // for a reason then.
    case Kind::LineInserted:
    case Kind::LineAdded:
        return lineText(e);
    case Kind::RolledBack:
        return e.text;
    }
    return {};
}

QString TrialReport::text(const TrialOutcome& outcome, Mode mode)
{
    QStringList out;
    if (mode == Mode::Preview) {
        out << QStringLiteral("账单 %1，按 %2 计费").arg(outcome.bill, t(outcome.to));
        // These are the segments before the trial, so the times show the state it started from,
        // not what it reached.
        for (const TrialSegment& s : outcome.segmentsBefore) {
            if (s.closed)
                continue;
            out << QStringLiteral("计费段 %1：方案“%2”，%3 起，已计费到 %4%5")
                       .arg(s.id)
                       .arg(s.plan, s.start, s.billedTo,
                            s.boughtOutTo.isEmpty() ? QString() : QStringLiteral("，买断至 %1").arg(s.boughtOutTo));
        }
    } else {
        // front() on an empty vector is undefined, hence the check; the plan name is then blank.
        const QString plan = outcome.segmentsBefore.empty() ? QString() : outcome.segmentsBefore.front().plan;
        out << QStringLiteral("方案“%1”试算：%2 开始，每 40 秒计费一次，%3 结账").arg(plan, t(outcome.from), t(outcome.to));
    }

    if (outcome.entries.empty())
        out << QStringLiteral("（没有要计的费用）");
    for (const TrialEntry& entry : outcome.entries) {
        // A preview's heading already gives its one instant, so only a plan trial stamps each
        // entry.
        const QString where = mode == Mode::PlanTrial ? t(entry.at) + QStringLiteral("  ") : QString();
        const bool lineOnly = entry.reason.kind == Kind::LineInserted || entry.reason.kind == Kind::LineAdded;
        if (!lineOnly)
            out << QStringLiteral("%1计费段 %2：%3").arg(where).arg(entry.reason.segment).arg(reason(entry.reason));
        for (const BillingEvent& line : entry.lines)
            out << QStringLiteral("%1  %2").arg(where, lineText(line));
    }
    // Listed apart from the entries, whose own lines are insertions and additions.
    for (const TrialLine& line : outcome.removedLines())
        out << QStringLiteral("删除 %1").arg(storedLineText(line));
    for (const QString& failure : outcome.failures)
        out << QStringLiteral("未能计费，已撤销: %1").arg(failure);

    out << QStringLiteral("计费明细：");
    if (outcome.linesAfter.empty())
        out << QStringLiteral("  （无）");
    for (const TrialLine& line : outcome.linesAfter)
        out << QStringLiteral("  计费段 %1  %2").arg(line.segment).arg(storedLineText(line));
    if (mode == Mode::Preview)
        out << QStringLiteral("计时费用：此前 %1，计费后 %2").arg(m(outcome.totalBefore()), m(outcome.totalAfter()));
    else
        out << QStringLiteral("%1 结账，计时费用合计 %2").arg(t(outcome.to), m(outcome.totalAfter()));
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Follows text() with two differences: the segments are those after the trial, closed ones
// included, and bill, from and to are written in both modes.
QJsonObject TrialReport::json(const TrialOutcome& outcome, Mode mode)
{
    QJsonArray entries;
    for (const TrialEntry& entry : outcome.entries) {
        QJsonArray lines;
        for (const BillingEvent& line : entry.lines) {
            lines.append(QJsonObject{{QStringLiteral("action"), line.kind == Kind::LineAdded ? QStringLiteral("added")
                                                                                             : QStringLiteral("inserted")},
                                     {QStringLiteral("item_code"), line.itemCode},
                                     {QStringLiteral("item_name"), line.itemName},
                                     {QStringLiteral("quantity"), m(line.quantity)},
                                     {QStringLiteral("price"), m(line.price)},
                                     {QStringLiteral("amount"), m(line.amount)},
                                     {QStringLiteral("start"), t(line.start)},
                                     {QStringLiteral("end"), t(line.end)}});
        }
        const bool lineOnly = entry.reason.kind == Kind::LineInserted || entry.reason.kind == Kind::LineAdded;
        // For a line-only entry `reason` is present but empty, so a script can read all entries
        // alike.
        entries.append(QJsonObject{{QStringLiteral("at"), t(entry.at)},
                                   {QStringLiteral("segment"), entry.reason.segment},
                                   {QStringLiteral("kind"), kindName(entry.reason.kind)},
                                   {QStringLiteral("reason"), lineOnly ? QString() : reason(entry.reason)},
                                   {QStringLiteral("lines"), lines}});
    }
    QJsonArray segments;
    for (const TrialSegment& s : outcome.segmentsAfter) {
        segments.append(QJsonObject{{QStringLiteral("id"), s.id},
                                    {QStringLiteral("plan"), s.plan},
                                    {QStringLiteral("bm_code"), s.bmCode},
                                    {QStringLiteral("start"), s.start},
                                    {QStringLiteral("billed_to"), s.billedTo},
                                    {QStringLiteral("bought_out_to"), s.boughtOutTo},
                                    {QStringLiteral("closed"), s.closed}});
    }
    return {{QStringLiteral("mode"), mode == Mode::Preview ? QStringLiteral("preview") : QStringLiteral("try-plan")},
            {QStringLiteral("bill"), outcome.bill},
            {QStringLiteral("from"), t(outcome.from)},
            {QStringLiteral("to"), t(outcome.to)},
            {QStringLiteral("entries"), entries},
            {QStringLiteral("removed_lines"), linesJson(outcome.removedLines())},
            {QStringLiteral("lines_after"), linesJson(outcome.linesAfter)},
            {QStringLiteral("segments_after"), segments},
            {QStringLiteral("total_before"), m(outcome.totalBefore())},
            {QStringLiteral("total_after"), m(outcome.totalAfter())},
            {QStringLiteral("failures"), QJsonArray::fromStringList(outcome.failures)}};
}

}  // namespace bathsrv
