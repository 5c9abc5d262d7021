#include "app/commands.h"

#include "app/command_connect.h"
#include "app/console.h"
#include "app/headless_error_box.h"
#include "billing/billing_engine.h"
#include "billing/lease/billing_lease_keeper.h"
#include "db/query.h"
#include "db/query_helpers.h"
#include "db/service_data_module.h"
#include "shared/clock.h"
#include "shared/failure.h"

#include <QThread>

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

// Takes the billing lease, waiting up to `waitSeconds` for another biller: true when this process
// may bill. Raises what asking for the lease raises.
bool takeBillingLease(BillingLeaseKeeper& lease, int waitSeconds)
{
    if (lease.claim() == BillingRole::Billing)
        return true;
    const QString holder = describeHolderInChinese(lease.holder());
    if (waitSeconds > 0)
        console::out(QStringLiteral("此数据库的自动计费由另一进程进行（%1），等待其结束，最多 %2 秒……").arg(holder).arg(waitSeconds));
    // Counted in attempts, not read off a clock: a clock frozen to bill at a chosen instant must
    // not hold the wait for ever.
    for (int waited = 0; waited < waitSeconds; ++waited) {
        QThread::sleep(1);
        if (lease.claim() == BillingRole::Billing)
            return true;
    }
    console::out(QStringLiteral("此数据库的自动计费由另一进程进行（%1），本次未计费。")
                     .arg(describeHolderInChinese(lease.holder())));
    return false;
}

}  // namespace

int runBill(const AppDirectory& appDir, int waitSeconds)
{
    // stdout is this command's service log.
    HeadlessErrorBox errorBox([](const QString& line) { console::out(line); });
    TDMMain dm(appDir, errorBox);
    if (const int status = connectForCommand(dm); status != kExitOk)
        return status;

    SystemClock clock;
    QueryHelpers db(dm, clock);
    BillingEngine engine(db, dm, [](const QString& line) { console::out(line); });
    // Held until the process ends: another biller's passes never run beside these.
    BillingLeaseKeeper lease(dm, clock, QStringLiteral("bathsrv bill"));

    try {
        if (!takeBillingLease(lease, waitSeconds))
            return kExitBillingHeld;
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
