/*
 * Fills a database that has no billing plans with demonstration rows and returns the lines that
 * tell the operator what was added. Fixed lists of bills and procedures are turned into SQL text,
 * with segment start times counted back from the time the caller passes in. Plans go in first,
 * then bills with their segments, then workstation rows; procedures and a task follow only where
 * the database keeps its own sysobjects table. One transaction spans all the inserts and is
 * committed after the last.
 */
#include "app/demo_database.h"

#include "app/demo_plans.h"
#include "billing/plan_row.h"
#include "db/sql_connection.h"
#include "db/transaction_scope.h"
#include "shared/sql_literal.h"

#include <QUuid>

#include <vector>

namespace bathsrv {

namespace {

using namespace demo_data;

struct Item {
    QString plan;
    QString room;  // cp_bmcode
    int minutesAgo;
};

// The suffix completes kd_code after a prefix shared by the whole run, so it must be unique within
// the list.
struct Bill {
    QString suffix;
    bool settled;
    std::vector<Item> items;
};

std::vector<Bill> bills()
{
    // The ages place segments at different points of their plans: 135 minutes is 15 past the two
    // basic hours of hourPlan(), 70 is 10 past the 60 basic minutes of minutePlan(), and 60 is
    // well inside the twelve hours of overnightPlan().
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

std::vector<Procedure> procedures()
{
    // The first text spares segments whose bill has kd_status 0 or null and deletes the rest: bill
    // 00 has status 1, so it loses its segment but keeps its own row.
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
    // No row, or a first row without columns, counts as 0; the emptiness checks must stay ahead of
    // the front() calls.
    const ResultSet r = c.query(select);
    return r.rows().empty() || r.rows().front().empty() ? 0 : r.rows().front().front().asInteger();
}

bool hasProcedureCatalogue(SqlConnection& c, SqlDialect dialect)
{
    // On SQL Server the catalogue is the server's own and procedures are created, not listed.
    if (dialect != SqlDialect::Sqlite)
        return false;
    return countOf(c, QStringLiteral("select count(*) from sqlite_master where type='table' and name='sysobjects'")) > 0;
}

QString insertTask(DayTime now)
{
    const QString taskId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const auto t = [](const QString& s) { return sql::text(s); };
    // Values are matched to columns by position alone. The 18 list entries fill 27 columns,
    // because the week entry supplies seven values and the monthday entry four; a column added or
    // moved needs the same change in the list.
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

QStringList seedDemoDatabase(SqlConnection& c, SqlDialect dialect, DayTime now)
{
    if (countOf(c, QStringLiteral("select count(*) from cm_zd_jffa")) > 0)
        return {QStringLiteral("demo data not added: the database already holds billing plans")};

    // Whole minutes read better in the detail lines.
    const DayTime base = DayTime::fromMilliseconds(now.milliseconds() / DayTime::kMsPerMinute * DayTime::kMsPerMinute);
    // The day's eight digits make a code of twelve characters: KD, the date, then the two-digit
    // suffix.
    const QString billPrefix = QStringLiteral("KD") + now.toDateTime().toString(QStringLiteral("yyyyMMdd"));

    TransactionScope transaction(c);
    const std::vector<PlanRow> planRows = demo_data::plans();
    for (const PlanRow& plan : planRows)
        c.execute(insertPlanStatement(plan));

    int openBills = 0;
    int segments = 0;
    const std::vector<Bill> billRows = bills();
    for (const Bill& bill : billRows) {
        const QString code = sql::text(billPrefix + bill.suffix);
        c.execute(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values (%1,%2)")
                      .arg(code, bill.settled ? QStringLiteral("1") : QStringLiteral("0")));
        openBills += bill.settled ? 0 : 1;
        for (const Item& item : bill.items) {
            const QString start = sql::dateTime(base.plusMinutes(-item.minutesAgo));
            // %4 is used twice, so a new segment's two times are equal. Passing all the values in
            // one arg() call keeps a percent sign inside a plan or room name from being taken for
            // a placeholder.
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
            // A procedure already listed under this name keeps its text and is not counted, so the
            // summary may report 0 added while the task is still inserted.
            if (countOf(c, QStringLiteral("select count(*) from sysobjects where name=%1").arg(sql::text(p.name))) > 0)
                continue;
            c.execute(QStringLiteral("insert into sysobjects (name,xtype,proctext) values (%1,'P',%2)")
                          .arg(sql::text(p.name), sql::text(p.text)));
            ++added;
        }
        c.execute(insertTask(now));
        lines << QStringLiteral("demo data: %1 stored procedures, 1 scheduled task").arg(added);
    } else {
        lines << QStringLiteral("demo data: no scheduled task added (its stored procedure must be created on the "
                                "server first)");
    }
    // The lines are returned only after the commit, so a commit that throws does not report rows
    // as added.
    transaction.commit();
    return lines;
}

}  // namespace bathsrv
