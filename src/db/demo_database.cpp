/*
 * Fills a database that holds no billing plans with a consistent set of demo rows: plans, bills
 * with running segments, and workstations. Where a SQLite file has a table standing in for the
 * procedure catalogue, stored procedures and one scheduled task are added too. Small builder
 * functions describe the rows as plain structs, and seedDemoDatabase() turns them into insert
 * statements inside one transaction. Rows refer to each other by plan name and bill code. Start
 * times are counted back from the `now` passed in, so the segments look as if they were already
 * running.
 */
#include "db/demo_database.h"

#include "db/sql_connection.h"
#include "db/transaction_scope.h"
#include "shared/sql_literal.h"

#include <QUuid>

#include <vector>

namespace bathsrv {

namespace demo_data {

// Segments, follow-up plans and overtime plans refer to a plan by its name, so plans() and bills()
// both take the names from these functions; a literal in one place could drift from the other.
QString hourPlan() { return QStringLiteral("包房计时"); }
QString minutePlan() { return QStringLiteral("棋牌计时"); }
QString buyoutPlan() { return QStringLiteral("足浴买断"); }
QString followUpPlan() { return QStringLiteral("足浴续钟"); }
QString dayPlan() { return QStringLiteral("客房钟点"); }
QString overnightPlan() { return QStringLiteral("客房过夜"); }
QString taskProcedure() { return QStringLiteral("sp_clear_settled_segments"); }

}  // namespace demo_data

namespace {

using namespace demo_data;

// One row of cm_zd_jffa; every rule is off unless a plan turns it on.
struct Plan {
    QString name;
    QString unit;  // "小时" or "分钟"
    QString basicCode, basicName, incCode, incName;
    // Lengths are counted in `unit`: 2 with "小时" is two hours, 60 with "分钟" is one hour. The two
    // increment thresholds below are in minutes whatever the unit.
    int basicLength = 0;
    // Prices are placed in the SQL unquoted, so each must be a valid number literal. This one and
    // incPrice have no default: a plan that leaves either empty yields a broken insert.
    QString basicPrice;
    int incLength = 0;
    QString incPrice;
    int halfAfter = 0;   // jb_jzzcfz1, minutes
    int wholeAfter = 0;  // jb_jzzcfz2, minutes
    bool buyout = false;
    // The price needs its "0.00" because it is inserted even for a plan without a buyout.
    QString buyCode, buyName, buyPrice = QStringLiteral("0.00");
    int buyLength = 0;
    QString followUp;  // jb_mdjffa; charging goes on after the buyout when set
    int followUpWait = 0;
    QString overtimeAt;  // cs_cstime, "hh:mm"; empty: no overtime switch
    QString overtimePlan;
};

// Each plan starts from a fresh struct, so a rule it does not mention stays off and nothing
// carries over from the plan before.
std::vector<Plan> plans()
{
    std::vector<Plan> out;
    Plan hour;
    hour.name = hourPlan();
    hour.unit = QStringLiteral("小时");
    hour.basicCode = QStringLiteral("BF01");
    hour.basicName = QStringLiteral("包房费");
    hour.incCode = QStringLiteral("BF02");
    hour.incName = QStringLiteral("包房加时费");
    hour.basicLength = 2;
    hour.basicPrice = QStringLiteral("100.00");
    hour.incLength = 1;
    hour.incPrice = QStringLiteral("40.00");
    hour.halfAfter = 10;
    hour.wholeAfter = 30;
    out.push_back(hour);

    Plan minute;
    minute.name = minutePlan();
    minute.unit = QStringLiteral("分钟");
    minute.basicCode = QStringLiteral("QP01");
    minute.basicName = QStringLiteral("棋牌室费");
    minute.incCode = QStringLiteral("QP02");
    minute.incName = QStringLiteral("棋牌室加时费");
    minute.basicLength = 60;
    minute.basicPrice = QStringLiteral("50.00");
    minute.incLength = 15;
    minute.incPrice = QStringLiteral("10.00");
    minute.halfAfter = 2;
    minute.wholeAfter = 5;
    out.push_back(minute);

    // The prices let the buyout come into reach: the basic 100.00 and one increment of 40.00 make
    // 140.00, short of 168.00, while a second whole increment makes 180.00 and passes it.
    Plan buyout;
    buyout.name = buyoutPlan();
    buyout.unit = QStringLiteral("小时");
    buyout.basicCode = QStringLiteral("ZY01");
    buyout.basicName = QStringLiteral("足浴包间费");
    buyout.incCode = QStringLiteral("ZY02");
    buyout.incName = QStringLiteral("足浴包间加时费");
    buyout.basicLength = 2;
    buyout.basicPrice = QStringLiteral("100.00");
    buyout.incLength = 1;
    buyout.incPrice = QStringLiteral("40.00");
    buyout.halfAfter = 10;
    buyout.wholeAfter = 30;
    buyout.buyout = true;
    buyout.buyCode = QStringLiteral("ZY03");
    buyout.buyName = QStringLiteral("足浴包间买断");
    buyout.buyPrice = QStringLiteral("168.00");
    buyout.buyLength = 5;
    buyout.followUp = followUpPlan();
    out.push_back(buyout);

    Plan followUp;
    followUp.name = followUpPlan();
    followUp.unit = QStringLiteral("小时");
    // Basic period and increments share one item code and price, so follow-up time costs 30.00 an
    // hour throughout.
    followUp.basicCode = QStringLiteral("ZY04");
    followUp.basicName = QStringLiteral("足浴续钟费");
    followUp.incCode = QStringLiteral("ZY04");
    followUp.incName = QStringLiteral("足浴续钟费");
    followUp.basicLength = 1;
    followUp.basicPrice = QStringLiteral("30.00");
    followUp.incLength = 1;
    followUp.incPrice = QStringLiteral("30.00");
    followUp.halfAfter = 10;
    followUp.wholeAfter = 30;
    out.push_back(followUp);

    Plan day;
    day.name = dayPlan();
    day.unit = QStringLiteral("小时");
    day.basicCode = QStringLiteral("KF01");
    day.basicName = QStringLiteral("客房钟点费");
    day.incCode = QStringLiteral("KF02");
    day.incName = QStringLiteral("客房加时费");
    day.basicLength = 3;
    day.basicPrice = QStringLiteral("88.00");
    day.incLength = 1;
    day.incPrice = QStringLiteral("25.00");
    day.halfAfter = 10;
    day.wholeAfter = 30;
    // Setting the time is what turns the overtime switch on in insertPlan(); the plan to switch to
    // must be given with it.
    day.overtimeAt = QStringLiteral("23:00");
    day.overtimePlan = overnightPlan();
    out.push_back(day);

    Plan overnight;
    overnight.name = overnightPlan();
    overnight.unit = QStringLiteral("小时");
    overnight.basicCode = QStringLiteral("KF03");
    overnight.basicName = QStringLiteral("过夜费");
    overnight.incCode = QStringLiteral("KF02");
    overnight.incName = QStringLiteral("客房加时费");
    overnight.basicLength = 12;
    overnight.basicPrice = QStringLiteral("168.00");
    overnight.incLength = 1;
    overnight.incPrice = QStringLiteral("25.00");
    overnight.halfAfter = 10;
    overnight.wholeAfter = 30;
    out.push_back(overnight);
    return out;
}

// Builds the insert for one plan. Values match columns by position only, 30 of each, so a column
// added or moved in the list below needs the same change in `values`.
QString insertPlan(const Plan& p)
{
    const auto t = [](const QString& s) { return sql::text(s); };
    const auto n = [](int v) { return QString::number(v); };
    const auto flag = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    // One condition drives both overtime flags and the time. The column gets a full date and time:
    // "23:00" becomes "1899-12-30 23:00:00", and no overtime gives midnight of that day.
    const bool overtime = !p.overtimeAt.isEmpty();
    // wholeAfter comes before halfAfter here because the column list names jb_jzzcfz2 before
    // jb_jzzcfz1. Swapping them would exchange the two thresholds without any SQL error.
    const QStringList values = {
        t(p.name), QStringLiteral("0"), t(p.unit), t(p.basicCode), t(p.basicName), t(p.incCode), t(p.incName),
        t(p.buyCode), t(p.buyName), n(p.basicLength), p.basicPrice, n(p.incLength), p.incPrice, n(p.wholeAfter),
        n(p.halfAfter), QStringLiteral("0"), QStringLiteral("0"), flag(p.buyout), p.buyPrice, n(p.buyLength),
        flag(!p.followUp.isEmpty()), t(p.followUp), n(p.followUpWait), QStringLiteral("0.00"), QStringLiteral("0"),
        QStringLiteral("0"), flag(overtime), flag(overtime),
        t(QStringLiteral("1899-12-30 ") + (overtime ? p.overtimeAt : QStringLiteral("00:00")) + QStringLiteral(":00")),
        t(p.overtimePlan),
    };
    return QStringLiteral("insert into cm_zd_jffa (fa_name,fa_type,fa_dw,fa_xmcode,fa_xmname,fa_cscode,fa_csname,"
                          "fa_mdcode,fa_mdname,jb_jbzc,jb_jbjg,jb_jzzc,jb_jzjg,jb_jzzcfz2,jb_jzzcfz1,jb_bjflag,"
                          "jb_bjffz,jb_mdflag,jb_mdjg,jb_mdzc,jb_mdjf,jb_mdjffa,jb_mdjffz,jb_mdjg2,jb_mdzc2,jb_mdjf2,"
                          "cs_csjflag,cs_csbzflag,cs_cstime,cs_csjffa) values (")
        + values.join(QLatin1Char(',')) + QLatin1Char(')');
}

struct Item {
    QString plan;
    QString room;  // cp_bmcode
    // How long before the seeding minute the segment started; a larger number is an earlier start.
    int minutesAgo;
};

struct Bill {
    // Completes the bill code after the prefix with the day, so it must be unique among the bills.
    QString suffix;
    bool settled;
    std::vector<Item> items;
};

// The ages place segments at different points of their plans. 135 minutes on the hour plan is 15
// past its two basic hours, between the thresholds of 10 and 30. 70 on the minute plan is 10 past
// the basic 60, beyond its threshold of 5. 180 on the day plan is exactly its three basic hours.
// Bill 06 has two segments in one room on different plans.
std::vector<Bill> bills()
{
    return {
        {QStringLiteral("01"), false, {{hourPlan(), QStringLiteral("牡丹厅"), 135}}},
        {QStringLiteral("02"), false, {{minutePlan(), QStringLiteral("棋牌3号"), 70}}},
        {QStringLiteral("03"), false, {{buyoutPlan(), QStringLiteral("足浴8号"), 320}}},
        {QStringLiteral("04"), false, {{dayPlan(), QStringLiteral("客房1208"), 180}}},
        {QStringLiteral("05"), false, {{overnightPlan(), QStringLiteral("客房1306"), 60}}},
        {QStringLiteral("06"), false,
         {{hourPlan(), QStringLiteral("芙蓉厅"), 40}, {minutePlan(), QStringLiteral("芙蓉厅"), 25}}},
        // Settled at the front desk: the next billing pass removes its segment.
        {QStringLiteral("00"), true, {{hourPlan(), QStringLiteral("足浴2号"), 200}}},
    };
}

struct Procedure {
    QString name;
    QString text;
};

// The texts are only stored as rows here, not run. The first deletes the segments of bills that
// are not open, counting a null status as open, so of the demo bills only the settled one would
// lose its segment.
std::vector<Procedure> procedures()
{
    return {
        {taskProcedure(),
         QStringLiteral("delete cm_zd_jfb where kd_code not in (select kd_code from cm_zd_kdb where isnull(kd_status,0)=0)")},
        {QStringLiteral("sp_reset_netnode"), QStringLiteral("update sys_netnode set sp_ver=0")},
        {QStringLiteral("sp_purge_old_details"),
         QStringLiteral("delete cm_zd_mxb where kd_code not in (select kd_code from cm_zd_kdb)")},
    };
}

qint64 countOf(SqlConnection& c, const QString& select)
{
    const ResultSet r = c.query(select);
    // A result without rows or columns counts as 0, so callers need no check of their own.
    return r.rows.empty() || r.rows.front().empty() ? 0 : r.rows.front().front().asInteger();
}

bool hasProcedureCatalogue(SqlConnection& c, SqlDialect dialect)
{
    // On SQL Server the catalogue is the server's own and procedures are created, not listed.
    if (dialect != SqlDialect::Sqlite)
        return false;
    // A SQLite file without this table also gives false, and seeding then leaves out both the
    // procedures and the task.
    return countOf(c, QStringLiteral("select count(*) from sqlite_master where type='table' and name='sysobjects'")) > 0;
}

// Builds the insert for the one demo task, which runs taskProcedure(). The id is new on each call,
// in capitals and without braces.
QString insertTask(DayTime now)
{
    const QString taskId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const auto t = [](const QString& s) { return sql::text(s); };
    // Two list entries hold several values each: seven zeros for the week columns and four for the
    // month days. The 18 entries thus fill 27 columns, so counting entries against columns
    // misleads.
    return QStringLiteral("insert into ar_tasklist (taskID,taskname,taskproc,isActive,isrun,RunFreq,week1,week2,week3,"
                          "week4,week5,week6,week7,monthday1,monthday2,monthday3,monthday4,DayFreq,onetime,cycletype,"
                          "cycleInterval,cyclestart,cyclestop,begindate,isenddate,enddate,memo) values (")
        + QStringList{t(taskId),
                      t(QStringLiteral("清理已结账单计费段")),
                      t(taskProcedure()),
                      QStringLiteral("1"),
                      QStringLiteral("0"),
                      QStringLiteral("1"),
                      QStringLiteral("0,0,0,0,0,0,0"),
                      QStringLiteral("0,0,0,0"),
                      QStringLiteral("1"),
                      t(QStringLiteral("2017-07-01 03:00:00")),
                      t(QStringLiteral("秒钟")),
                      QStringLiteral("5"),
                      t(QStringLiteral("2017-07-01 01:00:00")),
                      t(QStringLiteral("2017-07-01 23:00:00")),
                      sql::dateTime(now),
                      QStringLiteral("0"),
                      t(QStringLiteral("2099-12-31 00:00:00")),
                      t(QStringLiteral("每天凌晨3点删除已结账单留下的计费段"))}
              .join(QLatin1Char(','))
        + QLatin1Char(')');
}

}  // namespace

// Returns the lines to report to the user. If plans exist already, that is a single line saying so
// and nothing is written.
QStringList seedDemoDatabase(SqlConnection& c, SqlDialect dialect, DayTime now)
{
    // Only the plan table is tested, and before the transaction opens. It makes a second run
    // harmless to the first run's rows, since the bill codes of the same day would repeat.
    if (countOf(c, QStringLiteral("select count(*) from cm_zd_jffa")) > 0)
        return {QStringLiteral("demo data not added: the database already holds billing plans")};

    // Whole minutes read better in the detail lines.
    const DayTime base = DayTime::fromMilliseconds(now.milliseconds() / DayTime::kMsPerMinute * DayTime::kMsPerMinute);
    // Bill codes are "KD", the day as eight digits and the suffix, so bill 01 ends in "01" right
    // after the date.
    const QString billPrefix = QStringLiteral("KD") + now.toDateTime().toString(QStringLiteral("yyyyMMdd"));

    // An exception from here on leaves the function before the single commit() at the end, so the
    // rows are meant to arrive together or not at all.
    TransactionScope transaction(c);
    const std::vector<Plan> planRows = plans();
    for (const Plan& plan : planRows)
        c.execute(insertPlan(plan));

    int openBills = 0;
    int segments = 0;
    const std::vector<Bill> billRows = bills();
    for (const Bill& bill : billRows) {
        // Already a quoted SQL literal, so the statements below insert it without quotes of their
        // own.
        const QString code = sql::text(billPrefix + bill.suffix);
        c.execute(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values (%1,%2)")
                      .arg(code, bill.settled ? QStringLiteral("1") : QStringLiteral("0")));
        openBills += bill.settled ? 0 : 1;
        for (const Item& item : bill.items) {
            const QString start = sql::dateTime(base.plusMinutes(-item.minutesAgo));
            // %4 is used twice, giving both time columns the segment's start; the whole time since
            // then is still to be charged.
            c.execute(QStringLiteral("insert into cm_zd_jfb (kd_code,jf_faname,cp_bmcode,jf_ksjztime,jf_zhjztime) "
                                     "values (%1,%2,%3,%4,%4)")
                          .arg(code, sql::text(item.plan), sql::text(item.room), start));
            ++segments;
        }
    }

    const int workstations = 3;
    for (int i = 0; i < workstations; ++i)
        c.execute(QStringLiteral("insert into sys_netnode (sp_ver) values (0)"));

    QStringList lines;
    lines << QStringLiteral("demo data: %1 billing plans, %2 bills (%3 open) with %4 segments, %5 workstations")
                 .arg(planRows.size())
                 .arg(billRows.size())
                 .arg(openBills)
                 .arg(segments)
                 .arg(workstations);

    if (hasProcedureCatalogue(c, dialect)) {
        int added = 0;
        for (const Procedure& p : procedures()) {
            // A procedure that is already listed keeps its text, so the count reported may be
            // below the number procedures() returns.
            if (countOf(c, QStringLiteral("select count(*) from sysobjects where name=%1").arg(sql::text(p.name))) > 0)
                continue;
            c.execute(QStringLiteral("insert into sysobjects (name,xtype,proctext) values (%1,'P',%2)")
                          .arg(sql::text(p.name), sql::text(p.text)));
            ++added;
        }
        // Added after the loop, when the procedure the task names is sure to be in the catalogue,
        // whether new or already there.
        c.execute(insertTask(now));
        lines << QStringLiteral("demo data: %1 stored procedures, 1 scheduled task").arg(added);
    } else {
        lines << QStringLiteral("demo data: no scheduled task added (its stored procedure must be created on the "
                                "server first)");
    }
    // Must stay the last database step: the report lines are returned only once the rows they
    // describe are committed.
    transaction.commit();
    return lines;
}

}  // namespace bathsrv
