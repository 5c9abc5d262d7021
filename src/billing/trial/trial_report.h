#pragma once

#include "billing/trial/trial_outcome.h"

#include <QJsonObject>
#include <QString>

namespace bathsrv {

// A trial's outcome for a person, every charge with what produced it, and for scripts.
class TrialReport final {
public:
    enum class Mode {
        Preview,   // one bill at one instant: the charges so far and after
        PlanTrial, // a made-up segment evaluated over a span: each evaluation's time shown
    };

    static QString text(const TrialOutcome& outcome, Mode mode);
    static QJsonObject json(const TrialOutcome& outcome, Mode mode);

    // What produced an entry, in words.
    static QString reason(const BillingEvent& event);
};

}  // namespace bathsrv
