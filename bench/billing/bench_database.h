#pragma once

#include "shared/day_time.h"
#include "support/plan_rows.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace bathsrv {
class SqliteConnection;
}

namespace bathsrv::bench {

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
std::vector<test::PlanRow> mixedPlans(QStringList& startingPlans);

// The 15-minute minute plan of the backlog case.
test::PlanRow quarterHourPlan();

// Loads rows on a connection of its own, in one transaction.
class DatabaseLoader final {
public:
    explicit DatabaseLoader(const QString& databaseFile);
    ~DatabaseLoader();
    DatabaseLoader(const DatabaseLoader&) = delete;
    DatabaseLoader& operator=(const DatabaseLoader&) = delete;

    void addPlan(const test::PlanRow& plan);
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
