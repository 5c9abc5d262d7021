#include "app/commands.h"

#include "app/command_connect.h"
#include "app/console.h"
#include "app/headless_error_box.h"
#include "billing/billing_engine.h"
#include "db/query.h"
#include "db/query_helpers.h"
#include "db/service_data_module.h"
#include "shared/clock.h"
#include "shared/failure.h"

#include <algorithm>

namespace bathsrv {

namespace {

// How many open segments there are now: a full cycle over n segments takes about n / 5 + 1
// passes; twice that, plus room for segments written meanwhile, bounds the command.
qint64 passLimit(QueryHelpers& db)
{
    Query count;
    db.OpenQuery(QStringLiteral("select count(*) as n from cm_zd_jfb where isnull(jf_zt,0)=0"), count);
    const qint64 open = count.isEmpty() ? 0 : count.field(u"n").asInteger();
    return 2 * (open / 5 + 1) + 20;
}

}  // namespace

int runBill(const AppDirectory& appDir)
{
    // stdout is this command's service log.
    HeadlessErrorBox errorBox([](const QString& line) { console::out(line); });
    TDMMain dm(appDir, errorBox);
    if (const int status = connectForCommand(dm); status != kExitOk)
        return status;

    SystemClock clock;
    QueryHelpers db(dm, clock);
    BillingEngine engine(db, dm, [](const QString& line) { console::out(line); });

    try {
        const qint64 limit = passLimit(db);
        for (qint64 passes = 0; passes < limit; ++passes) {
            engine.RunBillingPass();
            if (engine.pass.lastPageWasEmpty())
                return engine.failureCount() == 0 ? kExitOk : kExitFailures;
        }
        console::out(QStringLiteral("计费未完成: %1 次计费后仍有未计费的页").arg(limit));
    } catch (const Failure& failure) {
        console::out(failure.message());
    }
    return kExitFailures;
}

}  // namespace bathsrv
