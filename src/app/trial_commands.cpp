/*
 * Runs the two trial computations: a preview of one bill at a given instant, and a trial of one
 * plan over a period. Both check their times before they open anything, then load what they need,
 * compute a TrialOutcome and print it as text or JSON. The exit code is kExitOk only when the
 * outcome lists no failures; a thrown Failure is printed and gives kExitFailures.
 */
#include "app/commands.h"

#include "app/command_connect.h"
#include "app/console.h"
#include "app/headless_error_box.h"
#include "billing/trial/bill_preview.h"
#include "billing/trial/plan_trial.h"
#include "billing/trial/plans_file.h"
#include "billing/trial/scratch_billing.h"
#include "billing/trial/trial_report.h"
#include "db/query.h"
#include "db/query_helpers.h"
#include "db/service_data_module.h"
#include "shared/clock.h"
#include "shared/failure.h"

#include <QJsonDocument>

#include <optional>

namespace bathsrv {

namespace {

// Reports the unreadable text itself, naming the option, so callers only have to return
// kExitUsage.
std::optional<DayTime> readTime(const QString& text, const char* option)
{
    if (const auto time = DayTime::parse(text))
        return time;
    console::err(QStringLiteral("--%1: cannot read the time \"%2\"; write it as \"yyyy-MM-dd hh:mm:ss\"")
                     .arg(QLatin1String(option), text));
    return std::nullopt;
}

// Both forms lose their trailing line break: trimmed does it for JSON, while chopped(1) removes
// exactly one character and so relies on the text report ending in a single break.
void print(const TrialOutcome& outcome, TrialReport::Mode mode, bool json)
{
    if (json)
        console::out(QString::fromUtf8(QJsonDocument(TrialReport::json(outcome, mode)).toJson(QJsonDocument::Indented)).trimmed());
    else
        console::out(TrialReport::text(outcome, mode).chopped(1));
}

}  // namespace

int runPreview(const AppDirectory& appDir, const QString& bill, const QString& at, bool json)
{
    SystemClock clock;
    // Without an explicit time the bill is previewed as of now.
    DayTime instant = clock.now();
    if (!at.isEmpty()) {
        const auto given = readTime(at, "at");
        if (!given)
            return kExitUsage;
        instant = *given;
    }
    HeadlessErrorBox errorBox([](const QString& line) { console::out(line); });
    TDMMain dm(appDir, errorBox);
    if (const int status = connectForCommand(dm); status != kExitOk)
        return status;
    QueryHelpers db(dm, clock);
    try {
        const TrialOutcome outcome = BillPreview::run(db, bill, instant);
        // Nothing of the computation needs the business's database: let it go before printing.
        dm.adoConnection()->close();
        print(outcome, TrialReport::Mode::Preview, json);
        return outcome.failures.isEmpty() ? kExitOk : kExitFailures;
    } catch (const Failure& failure) {
        console::out(failure.message());
    }
    return kExitFailures;
}

int runTryPlan(const AppDirectory& appDir, const QString& plan, const QString& from, const QString& to,
               const QString& room, const QString& plansFile, bool json)
{
    const auto start = readTime(from, "from");
    // The end is read only once the start was accepted, so two bad times produce one message,
    // about --from.
    const auto end = start ? readTime(to, "to") : std::nullopt;
    if (!start || !end)
        return kExitUsage;
    try {
        ResultSet plans;
        if (!plansFile.isEmpty()) {
            // Plans from a file need no database connection; the scratch tables supply the column
            // layout the file is read against.
            ScratchBilling shape;
            plans = PlansFile::read(plansFile, shape.columnsOf(QStringLiteral("cm_zd_jffa")));
        } else {
            HeadlessErrorBox errorBox([](const QString& line) { console::out(line); });
            TDMMain dm(appDir, errorBox);
            if (const int status = connectForCommand(dm); status != kExitOk)
                return status;
            SystemClock clock;
            QueryHelpers db(dm, clock);
            Query query;
            db.OpenQuery(BillPreview::plansStatement(), query);
            // The rows are kept in plans because the query, the helpers and the connection all end
            // with this block, before the trial runs.
            plans = query.result();
        }
        const TrialOutcome outcome = PlanTrial::run(plans, plan, *start, *end, room);
        print(outcome, TrialReport::Mode::PlanTrial, json);
        return outcome.failures.isEmpty() ? kExitOk : kExitFailures;
    } catch (const Failure& failure) {
        console::out(failure.message());
    }
    return kExitFailures;
}

}  // namespace bathsrv
