/*
 * Answers the window's three requests by reading the plans or handing over to the preview or the
 * plan trial, and turns the outcome into report text. A Failure ends here and its message takes
 * the place of the report, so the caller shows the returned text either way.
 */
#include "billing/trial/trial_desk.h"

#include "billing/trial/bill_preview.h"
#include "billing/trial/plan_trial.h"
#include "billing/trial/trial_report.h"
#include "db/query.h"
#include "db/query_helpers.h"
#include "shared/failure.h"

namespace bathsrv {

QStringList TrialDesk::planNames(QString* error) const
{
    QStringList names;
    try {
        Query plans;
        m_db.OpenQuery(BillPreview::plansStatement(), plans);
        for (; !plans.eof(); plans.next()) {
            const QString name = plans.field(u"fa_name").asText();
            if (!names.contains(name))
                names << name;
        }
    } catch (const Failure& failure) {
        if (error)
            *error = failure.message();
        // Names gathered before the failure are dropped, so a partial list is not taken for the
        // full one.
        return {};
    }
    return names;
}

QString TrialDesk::preview(const QString& billCode, DayTime at) const
{
    try {
        return TrialReport::text(BillPreview::run(m_db, billCode, at), TrialReport::Mode::Preview);
    } catch (const Failure& failure) {
        return failure.message();
    }
}

QString TrialDesk::tryPlan(const QString& plan, DayTime from, DayTime to, const QString& room) const
{
    try {
        Query plans;
        // The plans are read anew for each trial, so a plan saved since the last one is tried as
        // it now stands.
        m_db.OpenQuery(BillPreview::plansStatement(), plans);
        return TrialReport::text(PlanTrial::run(plans.result(), plan, from, to, room), TrialReport::Mode::PlanTrial);
    } catch (const Failure& failure) {
        return failure.message();
    }
}

}  // namespace bathsrv
