#pragma once

#include "shared/day_time.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace bathsrv {
class SqliteConnection;
}

namespace bathsrv::bench {

// A billing plan row; every rule is off unless a plan turns it on.
struct PlanRow {
    QString name;
    QString unit = QStringLiteral("小时");
    QString basicCode, basicName = QStringLiteral("基本");
    QString incCode, incName = QStringLiteral("加时");
    QString buyCode = QStringLiteral("MD"), buyName = QStringLiteral("买断");
    QString buyCode2 = QStringLiteral("MD2"), buyName2 = QStringLiteral("买断2");
    qint64 basicLength = 1;
    QString basicPrice = QStringLiteral("0");
    qint64 incLength = 1;
    QString incPrice = QStringLiteral("0");
    qint64 wholeThreshold = 0;  // jb_jzzcfz2
    qint64 halfThreshold = 0;   // jb_jzzcfz1
    bool buyout = false;
    QString buyPrice = QStringLiteral("0");
    qint64 buyLength = 0;
    bool chargeAfterBuyout = false;
    QString afterBuyoutPlan;
    qint64 afterBuyoutWait = 0;
    QString buyPrice2 = QStringLiteral("0");
    qint64 buyLength2 = 0;
    bool chargeAfterBuyout2 = false;
    QString afterBuyoutPlan2;
    qint64 afterBuyoutWait2 = 0;
    bool overtime = false;
    bool overtimeOnStartDay = false;
    QString overtimeAt = QStringLiteral("1899-12-30 00:00:00");
    QString overtimePlan;
};

// A folder the service could run from: system.ini pointing at a SQLite file in it.
struct ServiceFolder {
    QString path;
    QString databaseFile;  // absolute
};

// Writes system.ini and creates the database file with every table of the schema.
ServiceFolder createServiceFolder(const QString& path);

// Plans of every kind the front desk sets up: hour and minute plans, advance part-increments,
// buyouts with and without follow-up plans, a second buyout, and an overtime plan with its
// successor. `startingPlans` receives the names new segments are opened on.
std::vector<PlanRow> mixedPlans(QStringList& startingPlans);

// The 15-minute minute plan of the backlog case.
PlanRow quarterHourPlan();

// Loads rows on a connection of its own, in one transaction.
class DatabaseLoader final {
public:
    explicit DatabaseLoader(const QString& databaseFile);
    ~DatabaseLoader();
    DatabaseLoader(const DatabaseLoader&) = delete;
    DatabaseLoader& operator=(const DatabaseLoader&) = delete;

    void addPlan(const PlanRow& plan);
    void openBill(const QString& billCode);
    // A segment started at `start` and charged up to `billedTo`.
    void addSegment(const QString& billCode, const QString& plan, const QString& bmCode, DayTime start,
                    DayTime billedTo);
    void commit();

private:
    std::unique_ptr<SqliteConnection> m_connection;
};

// `count` open bills with one uncharged segment each, on the starting plans in turn, started at
// random times (fixed seed) within `spreadMinutes` before `now`.
void addOpenBills(DatabaseLoader& loader, int count, const QStringList& plans, DayTime now, int spreadMinutes);

}  // namespace bathsrv::bench
