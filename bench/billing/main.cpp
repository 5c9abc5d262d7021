// Times the automatic billing on an embedded SQLite file: full cycles over many open segments,
// a week-long backlog on one segment, and the same statements run bare through the sqlite3 C API
// as the floor no engine on this database could go under.
//
//   bench_billing [--segments N] [--cycles N]

#include "bench_database.h"
#include "counting_connection.h"
#include "sqlite_replay.h"

#include "billing/billing_engine.h"
#include "db/connection_factory.h"
#include "db/query_helpers.h"
#include "db/service_data_module.h"
#include "db/sqlite_connection.h"
#include "shared/clock.h"
#include "shared/error_box.h"
#include "shared/failure.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

using namespace bathsrv;
using namespace bathsrv::bench;

namespace {

// The service's own pace: one pass every 40 seconds.
constexpr qint64 kPassIntervalMs = 40'000;
// Open segments start at random within this many minutes before the first cycle, so basic
// periods, increments, buyouts and the noon overtime switch all fall due.
constexpr int kStartSpreadMinutes = 6 * 60;

// A function rather than a global: the date arithmetic of DayTime relies on a global of its own,
// which may not be set up yet while this file's globals are.
DayTime firstInstant()
{
    return DayTime::fromDateAndTime(QDate(2026, 3, 14), QTime(13, 20));
}

class StderrErrorBox final : public ErrorBox {
public:
    void show(const QString& text, const QString& caption) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption.isEmpty() ? defaultCaption() : caption),
                     qPrintable(text));
    }
};

struct Options {
    int segments = 1000;
    int cycles = 3;
};

bool parseCount(const QString& text, int& out)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1)
        return false;
    out = value;
    return true;
}

bool parseArguments(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        QString arg = QString::fromLocal8Bit(argv[i]);
        QString value;
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (eq > 0) {
            value = arg.mid(eq + 1);
            arg.truncate(eq);
        } else if (i + 1 < argc) {
            value = QString::fromLocal8Bit(argv[++i]);
        }
        int* target = nullptr;
        if (arg == QLatin1String("--segments"))
            target = &options.segments;
        else if (arg == QLatin1String("--cycles"))
            target = &options.cycles;
        if (!target || !parseCount(value, *target)) {
            std::fprintf(stderr, "usage: %s [--segments N] [--cycles N]\n", argv[0]);
            return false;
        }
    }
    return true;
}

void heading(const QString& text)
{
    std::printf("\n%s\n", qPrintable(text));
}

void figure(const QString& label, const QString& value)
{
    const QByteArray l = label.toUtf8();
    std::printf("  %-48s %s\n", (l + ':').constData(), value.toUtf8().constData());
}

void figure(const QString& label, qint64 value)
{
    figure(label, QString::number(value));
}

QString ms(qint64 ns)
{
    return QString::number(double(ns) / 1e6, 'f', 1) + QStringLiteral(" ms");
}

QString us(double ns)
{
    return QString::number(ns / 1e3, 'f', 1) + QStringLiteral(" us");
}

QString ratio(double a, double b)
{
    return b > 0 ? QString::number(a / b, 'f', 2) : QStringLiteral("n/a");
}

// The service as it runs: the data module on the folder's system.ini, its connection wrapped for
// counting, a hand-set clock and the billing engine.
class Service final {
public:
    explicit Service(const QString& folder)
    {
        const AppDirectory appDir(folder);
        dm = std::make_unique<TDMMain>(appDir, m_errorBox, [this, appDir](const ConnectionSettings& settings) {
            auto counting = std::make_unique<CountingConnection>(createConnection(settings, appDir, OpenMode::Existing));
            connection = counting.get();
            return counting;
        });
        ok = dm->ConnectDatabase();
        db = std::make_unique<QueryHelpers>(*dm, clock);
        engine = std::make_unique<BillingEngine>(*db, *dm, [this](const QString& line) {
            if (log.size() < 5)
                log.append(line);
        });
    }

    ManualClock clock{firstInstant()};
    std::unique_ptr<TDMMain> dm;
    CountingConnection* connection = nullptr;
    std::unique_ptr<QueryHelpers> db;
    std::unique_ptr<BillingEngine> engine;
    QStringList log;  // the first few lines only: enough to see why something failed
    bool ok = false;

private:
    StderrErrorBox m_errorBox;
};

struct Cycle {
    DayTime from, to;
    qint64 ns = 0;
    int passes = 0;
    int failures = 0;
    bool complete = false;
    QString error;
    StatementCounts counts;
};

// Passes from the first page until one comes back empty, the clock moving on 40 s after each.
Cycle runCycle(Service& s, int maxPasses)
{
    Cycle c;
    c.from = s.clock.now();
    s.connection->counts = {};
    const int failuresBefore = s.engine->failureCount();
    QElapsedTimer timer;
    timer.start();
    while (c.passes < maxPasses) {
        try {
            s.engine->RunBillingPass();
        } catch (const Failure& f) {
            c.error = f.message();
            break;
        }
        ++c.passes;
        s.clock.advanceMs(kPassIntervalMs);
        if (s.engine->pass.lastPageWasEmpty()) {
            c.complete = true;
            break;
        }
    }
    c.ns = timer.nsecsElapsed();
    c.to = DayTime::fromMilliseconds(s.clock.now().milliseconds() - kPassIntervalMs);
    c.failures = s.engine->failureCount() - failuresBefore;
    c.counts = s.connection->counts;
    return c;
}

qint64 transactionCommands(const StatementCounts& c)
{
    return c.begins + c.commits + c.rollbacks;
}

void printCycle(int number, const Cycle& c, int openSegments)
{
    const StatementCounts& n = c.counts;
    heading(QStringLiteral("cycle %1, billing instants %2 .. %3").arg(number).arg(c.from.toSqlText(), c.to.toSqlText()));
    figure(QStringLiteral("wall time"), ms(c.ns));
    figure(QStringLiteral("passes"), c.passes);
    figure(QStringLiteral("mean time per pass"), ms(c.passes ? c.ns / c.passes : 0));
    figure(QStringLiteral("bill evaluations"), n.billLookups);
    // A page holds up to offset + 5 bills, so a cycle evaluates most bills many times over.
    figure(QStringLiteral("bill evaluations per open bill"), ratio(double(n.billLookups), double(openSegments)));
    figure(QStringLiteral("successor evaluations (after a switch)"), n.segmentLookups);
    figure(QStringLiteral("segments evaluated"), n.segmentsFetched);
    figure(QStringLiteral("segments priced (one transaction each)"), n.begins);
    figure(QStringLiteral("mean time per bill evaluation"), us(n.billLookups ? double(c.ns) / n.billLookups : 0));
    figure(QStringLiteral("statements executed"), n.statements);
    figure(QStringLiteral("  select"), n.selects);
    figure(QStringLiteral("  insert"), n.inserts);
    figure(QStringLiteral("  update"), n.updates);
    figure(QStringLiteral("  delete"), n.deletes);
    figure(QStringLiteral("transaction commands (begin/commit/rollback)"), transactionCommands(n));
    figure(QStringLiteral("statements per evaluated segment"), ratio(double(n.statements), double(n.segmentsFetched)));
    figure(QStringLiteral("statements per priced segment"), ratio(double(n.statements), double(n.begins)));
    figure(QStringLiteral("failures"), c.failures);
    if (!c.complete)
        figure(QStringLiteral("cycle ended early"), c.error.isEmpty() ? QStringLiteral("pass limit reached") : c.error);
}

struct Backlog {
    qint64 ns = 0;
    qint64 increments = 0;
    QString billedUpTo;
    QString error;
    StatementCounts counts;
    int failures = 0;
};

// One segment on the quarter-hour plan, its basic hour long paid, charged up to exactly a week
// before now: 7 × 24 × 4 increments are due with no remainder.
Backlog runBacklog(const QString& folderPath)
{
    Backlog b;
    const ServiceFolder folder = createServiceFolder(folderPath);
    const test::PlanRow plan = quarterHourPlan();
    const QString bill = QStringLiteral("B000001");
    const DayTime billedUpTo = firstInstant().plusDays(-7);
    {
        DatabaseLoader loader(folder.databaseFile);
        loader.addPlan(plan);
        loader.openBill(bill);
        loader.addSegment(bill, plan.name, QStringLiteral("BM1"), billedUpTo.plusMinutes(-plan.basicLength),
                          billedUpTo);
        loader.commit();
    }

    Service s(folder.path);
    s.connection->counts = {};
    QElapsedTimer timer;
    timer.start();
    try {
        s.engine->evaluation.EvaluateBill(bill, LookupMode::ByBillCode);
    } catch (const Failure& f) {
        b.error = f.message();
    }
    b.ns = timer.nsecsElapsed();
    b.counts = s.connection->counts;
    b.failures = s.engine->failureCount();
    if (b.failures > 0 && !s.log.isEmpty())
        b.error = s.log.front();

    SqliteConnection check(folder.databaseFile, false);
    check.open();
    const ResultSet posted = check.query(QStringLiteral("select sum(xf_number) from cm_zd_mxb where xm_code=")
                                         + QStringLiteral("'%1'").arg(plan.incCode));
    if (!posted.rows.empty() && !posted.rows.front().front().isNull())
        b.increments = posted.rows.front().front().asMoney().units() / Money::kScale;
    const ResultSet segment = check.query(QStringLiteral("select jf_zhjztime from cm_zd_jfb"));
    if (!segment.rows.empty())
        b.billedUpTo = segment.rows.front().front().asText();
    check.close();
    return b;
}

int run(const Options& options)
{
    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder: %s\n", qPrintable(temp.errorString()));
        return 1;
    }

    std::printf("billing benchmark: %d open segments, %d cycles, SQLite %s\n", options.segments, options.cycles,
                sqlite3_libversion());
    std::printf("database folder: %s\n", qPrintable(QDir::toNativeSeparators(temp.path())));

    // The cycle database, and a copy of it as it stands before the first pass for the replay.
    QElapsedTimer buildTimer;
    buildTimer.start();
    const ServiceFolder folder = createServiceFolder(temp.filePath(QStringLiteral("cycles")));
    QStringList startingPlans;
    const std::vector<test::PlanRow> plans = mixedPlans(startingPlans);
    {
        DatabaseLoader loader(folder.databaseFile);
        for (const test::PlanRow& p : plans)
            loader.addPlan(p);
        addOpenBills(loader, options.segments, startingPlans, firstInstant(), kStartSpreadMinutes);
        loader.commit();
    }
    const QString floorFile = temp.filePath(QStringLiteral("floor.db"));
    if (!QFile::copy(folder.databaseFile, floorFile)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(folder.databaseFile));
        return 1;
    }
    heading(QStringLiteral("set-up"));
    figure(QStringLiteral("plans"), qint64(plans.size()));
    figure(QStringLiteral("starting plans"), startingPlans.join(QStringLiteral(", ")));
    figure(QStringLiteral("open bills, one segment each"), options.segments);
    figure(QStringLiteral("segment starts spread over"), QStringLiteral("%1 min before %2")
                                                             .arg(kStartSpreadMinutes)
                                                             .arg(firstInstant().toSqlText()));
    figure(QStringLiteral("database built in"), ms(buildTimer.nsecsElapsed()));

    std::unique_ptr<Service> service;
    try {
        service = std::make_unique<Service>(folder.path);
    } catch (const Failure& f) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(f.message()));
        return 1;
    }
    if (!service->ok)
        return 1;

    // Pages hold five segments; switches add successors, so allow for several times that.
    const int maxPasses = 4 * (options.segments / 5) + 20;
    std::vector<Cycle> cycles;
    QByteArray engineDigest;
    std::vector<RecordedCommand> recorded;
    for (int i = 1; i <= options.cycles; ++i) {
        service->connection->recording = i == 1;
        cycles.push_back(runCycle(*service, maxPasses));
        if (i == 1) {
            service->connection->recording = false;
            recorded = std::move(service->connection->recorded);
            engineDigest = billingStateDigest(folder.databaseFile);
        }
        printCycle(i, cycles.back(), options.segments);
    }
    if (!service->log.isEmpty()) {
        heading(QStringLiteral("first lines of the billing log"));
        for (const QString& line : service->log)
            std::printf("  %s\n", qPrintable(line));
    }
    service.reset();

    // The floor: cycle 1's commands, already in SQLite's dialect, on the untouched copy.
    const std::vector<ReplayCommand> commands = adaptForSqlite(recorded);
    recorded.clear();
    const ReplayResult floor = replay(floorFile, commands);
    const QByteArray floorDigest = billingStateDigest(floorFile);
    const Cycle& first = cycles.front();
    heading(QStringLiteral("floor: cycle 1 replayed through the sqlite3 C API"));
    figure(QStringLiteral("transactions"), QStringLiteral("as the engine ran them: BEGIN IMMEDIATE..COMMIT per "
                                                          "priced segment, the rest in autocommit"));
    figure(QStringLiteral("texts replayed (transaction commands incl.)"), floor.batches);
    figure(QStringLiteral("sqlite statements prepared"), floor.preparedStatements);
    figure(QStringLiteral("result rows stepped (not read)"), floor.rowsStepped);
    figure(QStringLiteral("replay errors"), floor.errors);
    if (floor.errors > 0)
        figure(QStringLiteral("first replay error"), floor.firstError);
    figure(QStringLiteral("floor time"), ms(floor.nanoseconds));
    figure(QStringLiteral("engine time, cycle 1"), ms(first.ns));
    figure(QStringLiteral("engine time / floor time"), ratio(double(first.ns), double(floor.nanoseconds)));
    figure(QStringLiteral("end state same as the engine's"),
           !floorDigest.isEmpty() && floorDigest == engineDigest ? QStringLiteral("yes") : QStringLiteral("NO"));

    const Backlog backlog = runBacklog(temp.filePath(QStringLiteral("backlog")));
    heading(QStringLiteral("7-day backlog: one segment on a minute plan (basic 60, increment 15)"));
    figure(QStringLiteral("charged up to before"), firstInstant().plusDays(-7).toSqlText());
    figure(QStringLiteral("EvaluateBill time"), ms(backlog.ns));
    figure(QStringLiteral("statements executed"), backlog.counts.statements);
    figure(QStringLiteral("increments posted"), backlog.increments);
    figure(QStringLiteral("statements per increment"),
           ratio(double(backlog.counts.statements), double(backlog.increments)));
    figure(QStringLiteral("time per increment"),
           us(backlog.increments ? double(backlog.ns) / double(backlog.increments) : 0));
    figure(QStringLiteral("charged up to after"), backlog.billedUpTo);
    figure(QStringLiteral("failures"), backlog.failures);
    if (!backlog.error.isEmpty())
        figure(QStringLiteral("error"), backlog.error);

    qint64 totalNs = 0;
    qint64 totalStatements = 0;
    qint64 totalSegments = 0;
    int totalFailures = 0;
    for (const Cycle& c : cycles) {
        totalNs += c.ns;
        totalStatements += c.counts.statements;
        totalSegments += c.counts.segmentsFetched;
        totalFailures += c.failures;
    }
    heading(QStringLiteral("summary"));
    figure(QStringLiteral("open segments"), options.segments);
    figure(QStringLiteral("cycles"), qint64(cycles.size()));
    figure(QStringLiteral("first cycle (everything uncharged)"), ms(first.ns));
    figure(QStringLiteral("mean cycle"), ms(totalNs / qint64(cycles.size())));
    figure(QStringLiteral("statements per evaluated segment, all cycles"),
           ratio(double(totalStatements), double(totalSegments)));
    figure(QStringLiteral("engine / sqlite3 floor, cycle 1"), ratio(double(first.ns), double(floor.nanoseconds)));
    figure(QStringLiteral("7-day backlog, one EvaluateBill"), ms(backlog.ns));
    figure(QStringLiteral("failures, all cycles"), totalFailures);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseArguments(argc, argv, options))
        return 2;
    try {
        return run(options);
    } catch (const Failure& f) {
        std::fprintf(stderr, "%s\n", qPrintable(f.message()));
        return 1;
    }
}
