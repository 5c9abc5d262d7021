/*
 * Prepares SQLite databases for billing runs: a service folder with an empty schema, plan rows
 * built in memory, and open bills with segments spread over a time window. createServiceFolder
 * comes first, because DatabaseLoader opens the file that it created. A loader then holds one
 * transaction from its constructor to commit(), and addOpenBills writes through that loader
 * without committing. Plans refer to their successors by name, so those texts must match exactly.
 */
#include "bench_database.h"

#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "shared/sql_literal.h"

#include <QDir>
#include <QFile>

#include <random>

namespace bathsrv::bench {

namespace {

// Goes into system.ini and into the path of the created file, so that the service opens the same
// database the loader filled.
const QString kDatabaseName = QStringLiteral("zy_sos.db");

// Derives the item codes from one prefix: "BJ" gives BJ-JB, BJ-JZ, BJ-MD and BJ-MD2. The result
// costs 100.00 for the first two hours and 40.00 for each further hour; callers override what
// differs.
test::PlanRow hourPlan(const QString& name, const QString& code)
{
    test::PlanRow p;
    p.name = name;
    p.basicCode = code + QStringLiteral("-JB");
    p.incCode = code + QStringLiteral("-JZ");
    p.buyCode = code + QStringLiteral("-MD");
    p.buyCode2 = code + QStringLiteral("-MD2");
    p.basicLength = 2;
    p.basicPrice = QStringLiteral("100.00");
    p.incLength = 1;
    p.incPrice = QStringLiteral("40.00");
    p.halfThreshold = 10;
    return p;
}

}  // namespace

ServiceFolder createServiceFolder(const QString& path)
{
    QDir().mkpath(path);
    QFile ini(QDir(path).filePath(QStringLiteral("system.ini")));
    if (ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ini.write("[SETTING]\r\ndriver=sqlite\r\ndatabase=" + kDatabaseName.toUtf8() + "\r\n");

    // The ini holds the bare file name, while callers get the absolute path and can open the file
    // from any working directory.
    ServiceFolder folder{path, QDir(path).absoluteFilePath(kDatabaseName)};
    SqliteConnection create(folder.databaseFile, true);
    create.open();
    installMissingTables(create, SqlDialect::Sqlite);
    // Closed before returning, since callers may delete the file and copy another database over
    // it.
    create.close();
    return folder;
}

std::vector<test::PlanRow> mixedPlans(QStringList& startingPlans)
{
    std::vector<test::PlanRow> plans;

    // Hour plan with both advance part-increments: a half hour after 10 minutes, the whole
    // hour after 40.
    test::PlanRow room = hourPlan(QStringLiteral("包间计时"), QStringLiteral("BJ"));
    room.wholeThreshold = 40;
    plans.push_back(room);

    // Successor of the follow-up buyouts: one basic hour, then whole hours in advance.
    test::PlanRow small = hourPlan(QStringLiteral("小包间"), QStringLiteral("XB"));
    small.basicLength = 1;
    small.basicPrice = QStringLiteral("60.00");
    small.incPrice = QStringLiteral("30.00");
    // Clears the 10 minutes set by hourPlan, leaving the whole-hour threshold as the only one.
    small.halfThreshold = 0;
    small.wholeThreshold = 30;
    plans.push_back(small);

    // Minute plans start from a bare row instead of hourPlan, and their lengths count minutes: 60
    // for 50.00, then 15 at a time for 12.00.
    test::PlanRow foot;
    foot.name = QStringLiteral("足疗分钟");
    foot.unit = QStringLiteral("分钟");
    foot.basicCode = QStringLiteral("ZL-JB");
    foot.incCode = QStringLiteral("ZL-JZ");
    foot.basicLength = 60;
    foot.basicPrice = QStringLiteral("50.00");
    foot.incLength = 15;
    foot.incPrice = QStringLiteral("12.00");
    foot.halfThreshold = 5;
    foot.wholeThreshold = 10;
    plans.push_back(foot);

    test::PlanRow massage;
    massage.name = QStringLiteral("按摩分钟");
    massage.unit = QStringLiteral("分钟");
    massage.basicCode = QStringLiteral("AM-JB");
    massage.incCode = QStringLiteral("AM-JZ");
    massage.basicLength = 30;
    massage.basicPrice = QStringLiteral("30.00");
    massage.incLength = 30;
    massage.incPrice = QStringLiteral("15.00");
    plans.push_back(massage);

    // Flat price after four hours, and the segment closes.
    test::PlanRow capped = hourPlan(QStringLiteral("包间封顶"), QStringLiteral("FD"));
    // By the hour, four hours would come to 100.00 + 2 × 40.00 = 180.00, so the fourth hour takes
    // the charge past 150.00.
    capped.buyout = true;
    capped.buyPrice = QStringLiteral("150.00");
    capped.buyLength = 4;
    plans.push_back(capped);

    // Flat price for five hours, then the small-room plan half an hour after the period ends.
    test::PlanRow cappedThenHourly = hourPlan(QStringLiteral("封顶转计时"), QStringLiteral("FZ"));
    cappedThenHourly.buyout = true;
    cappedThenHourly.buyPrice = QStringLiteral("180.00");
    cappedThenHourly.buyLength = 5;
    cappedThenHourly.chargeAfterBuyout = true;
    // Must equal small.name, as the successor is given only by its name.
    cappedThenHourly.afterBuyoutPlan = QStringLiteral("小包间");
    cappedThenHourly.afterBuyoutWait = 30;
    plans.push_back(cappedThenHourly);

    // A second, higher flat price once charges pass it again, then the small-room plan.
    test::PlanRow twoCaps = hourPlan(QStringLiteral("两次封顶"), QStringLiteral("LC"));
    twoCaps.buyout = true;
    twoCaps.buyPrice = QStringLiteral("150.00");
    twoCaps.buyLength = 4;
    twoCaps.chargeAfterBuyout = true;
    // Names no plan in this list; it stands for going on to the second flat price, set in the next
    // lines.
    twoCaps.afterBuyoutPlan = QStringLiteral("第二次买断价");
    twoCaps.buyPrice2 = QStringLiteral("200.00");
    twoCaps.buyLength2 = 6;
    twoCaps.chargeAfterBuyout2 = true;
    twoCaps.afterBuyoutPlan2 = QStringLiteral("小包间");
    plans.push_back(twoCaps);

    // Overnight stay: capped at 188 for eight hours, switching to the day plan at noon.
    test::PlanRow night = hourPlan(QStringLiteral("过夜"), QStringLiteral("GY"));
    night.buyout = true;
    night.buyPrice = QStringLiteral("188.00");
    night.buyLength = 8;
    night.overtime = true;
    night.overtimeOnStartDay = true;
    // Day zero of the Delphi and OLE date type, so the value carries a time of day only.
    night.overtimeAt = QStringLiteral("1899-12-30 12:00:00");
    night.overtimePlan = QStringLiteral("日间");
    plans.push_back(night);

    // Entered only through the overtime switch of the overnight plan, so it is loaded with the
    // others but left out of startingPlans. It keeps the 40.00 increment of hourPlan.
    test::PlanRow day = hourPlan(QStringLiteral("日间"), QStringLiteral("RJ"));
    day.basicLength = 1;
    day.basicPrice = QStringLiteral("60.00");
    plans.push_back(day);

    // The order decides which bill gets which plan: addOpenBills walks this list in turn, so with
    // eight names bills 1 and 9 share a plan.
    startingPlans = {room.name, small.name, foot.name, massage.name, capped.name, cappedThenHourly.name,
                     twoCaps.name, night.name};
    return plans;
}

// The basic hour costs the same as four increments, 4 × 10.00 = 40.00. A week of backlog is 7 × 24
// × 4 = 672 increments, or 6720.00 per segment.
test::PlanRow quarterHourPlan()
{
    test::PlanRow p;
    p.name = QStringLiteral("刻钟计时");
    p.unit = QStringLiteral("分钟");
    p.basicCode = QStringLiteral("KZ-JB");
    p.incCode = QStringLiteral("KZ-JZ");
    p.basicLength = 60;
    p.basicPrice = QStringLiteral("40.00");
    p.incLength = 15;
    p.incPrice = QStringLiteral("10.00");
    return p;
}

DatabaseLoader::DatabaseLoader(const QString& databaseFile)
    : m_connection(std::make_unique<SqliteConnection>(databaseFile, false))
{
    m_connection->open();
    // One transaction for the whole load spares SQLite a commit, and its wait for the disk, on
    // every inserted row.
    m_connection->beginTransaction();
}

// Does not commit: SQLite rolls back a transaction still open at close, so rows stay only if
// commit() ran before.
DatabaseLoader::~DatabaseLoader()
{
    m_connection->close();
}

void DatabaseLoader::addPlan(const test::PlanRow& p)
{
    m_connection->execute(test::insertPlanStatement(p));
}

void DatabaseLoader::openBill(const QString& billCode)
{
    m_connection->execute(
        QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values (%1,0)").arg(sql::text(billCode)));
}

void DatabaseLoader::addSegment(const QString& billCode, const QString& plan, const QString& bmCode, DayTime start,
                                DayTime billedTo)
{
    // The arg() overload with several strings fills all places in one pass, so a "%1" inside a
    // plan name is not taken for a placeholder.
    m_connection->execute(QStringLiteral("insert into cm_zd_jfb (kd_code,jf_faname,cp_bmcode,jf_ksjztime,jf_zhjztime) "
                                         "values (%1,%2,%3,%4,%5)")
                              .arg(sql::text(billCode), sql::text(plan), sql::text(bmCode),
                                   sql::dateTime(start), sql::dateTime(billedTo)));
}

// Call after the last row; no new transaction is begun here.
void DatabaseLoader::commit()
{
    m_connection->commit();
}

void addOpenBills(DatabaseLoader& loader, int count, const QStringList& plans, DayTime now, int spreadMinutes)
{
    // A fixed seed keeps runs comparable with each other.
    std::mt19937 random(20260314);
    // Both bounds are inclusive, hence the - 1: 360 minutes give 0 to 21599 seconds, and a start
    // never falls a full six hours back.
    std::uniform_int_distribution<qint64> secondsBack(0, qint64(spreadMinutes) * 60 - 1);
    for (int i = 0; i < count; ++i) {
        const QString bill = QStringLiteral("K%1").arg(i + 1, 6, 10, QLatin1Char('0'));
        const DayTime start = DayTime::fromMilliseconds(now.milliseconds() - secondsBack(random) * 1000);
        loader.openBill(bill);
        // Passing start twice leaves the segment uncharged. The list of plans must not be empty
        // when count is above zero, because its size is the divisor.
        loader.addSegment(bill, plans.at(i % plans.size()), QStringLiteral("BM%1").arg(1 + i % 4), start, start);
    }
}

}  // namespace bathsrv::bench
