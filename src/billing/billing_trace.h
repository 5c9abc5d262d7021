#pragma once

#include "billing/switch_kind.h"
#include "shared/day_time.h"
#include "shared/money.h"

#include <QString>

#include <functional>

namespace bathsrv {

// One thing the engine did, or decided not to do, while pricing a segment: what a person needs
// to see why a bill holds the charges it holds. The service leaves the trace unset; the bill
// preview and the plan tester collect it.
struct BillingEvent {
    enum class Kind {
        NotDue,         // charged in advance up to `end`: not looked at in this evaluation
        FreeStart,      // `minutes` since the start, fewer than the free `threshold`: nothing yet
        Basic,          // the basic period start..end, charged in advance
        Increments,     // `count` whole increments start..end
        AdvancePart,    // `quantity` (1 or 0.5) of an increment in advance: remainder `minutes` > `threshold`
        FirstBuyout,    // the segment's `amount` reached the buyout price: one line start..end
        SecondBuyout,   // likewise at the second buyout price
        OvernightHold,  // bought out under the overtime rule: waits until `end`
        Switch,         // closed; `plan` follows from `end` as segment `successor`
        LineInserted,   // a detail line was inserted (item, quantity, price, amount, start..end)
        LineAdded,      // quantity and amount were added to the collecting line, now ending at `end`
        RolledBack,     // the segment's work was undone: `text` says why
    };

    Kind kind = Kind::NotDue;
    QString billCode;
    qint64 segment = 0;
    QString plan;  // the segment's plan; for Switch, the plan that follows
    DayTime start, end;
    qint64 count = 0;
    qint64 minutes = 0;
    qint64 threshold = 0;
    QString itemCode, itemName;
    Money quantity, price, amount;
    SwitchKind switchKind = SwitchKind::NoSwitch;
    qint64 successor = 0;
    QString text;
};

using BillingTrace = std::function<void(const BillingEvent&)>;

struct BillingRow;

// An event about `row`'s segment: its bill, LSID and plan filled in.
BillingEvent billingEventAbout(const BillingRow& row, BillingEvent::Kind kind);

// Hands `event` to `trace` when one is set.
inline void emitBillingEvent(const BillingTrace* trace, const BillingEvent& event)
{
    if (trace && *trace)
        (*trace)(event);
}

}  // namespace bathsrv
