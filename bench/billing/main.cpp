// Times the automatic billing on an embedded SQLite file: full cycles over many open segments,
// week-long backlogs, and the same statements run bare through the sqlite3 C API as the floor no
// engine on this database could go under.
//
// The engine's first cycle and its floor are run in turn, --runs times each (engine, floor,
// engine, floor, ...), each on a fresh copy of the same starting database, and compared by their
// medians: on a shared machine a single pair says little. Wall time and the process's CPU time
// are both given; the load average is printed beside every run.
//
//   bench_billing [--segments N] [--runs N] [--cycles N] [--growth N,N,...] [--backlog-segments N]
//
// The databases go into a temporary folder under TMPDIR (default /tmp). A folder on disk makes
// every commit wait for the disk, on engine and floor alike; a memory file system
// (TMPDIR=/dev/shm) leaves the work itself.

#include "bench_database.h"
#include "counting_connection.h"
#include "sqlite_replay.h"

#include "billing/billing_engine.h"
#include "db/connection_factory.h"
#include "db/query_helpers.h"
#include "db/service_data_module.h"
#include "db/sqlite/sqlite_connection.h"
#include "shared/clock.h"
#include "shared/error_box.h"
#include "shared/failure.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
    int runs = 5;
    int cycles = 2;
    QList<int> growth;  // open-segment counts for the cost table; empty: none
    int backlogSegments = 100;
};

// CPU time of this process: on a shared machine it leaves out the time spent waiting for a core.
qint64 cpuNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

QString loadAverage()
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3)
        return QStringLiteral("n/a");
    return QStringLiteral("%1, %2, %3").arg(load[0], 0, 'f', 2).arg(load[1], 0, 'f', 2).arg(load[2], 0, 'f', 2);
}

// Times one stretch of work, by the wall clock and by the process's CPU time.
class Stopwatch final {
public:
    Stopwatch() : m_cpuStart(cpuNanoseconds()) { m_wall.start(); }
    qint64 wallNs() const { return m_wall.nsecsElapsed(); }
    qint64 cpuNs() const { return cpuNanoseconds() - m_cpuStart; }

private:
    QElapsedTimer m_wall;
    qint64 m_cpuStart;
};

bool parseCountList(const QString& text, QList<int>& out)
{
    out.clear();
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int value = part.trimmed().toInt(&ok);
        if (!ok || value < 1)
            return false;
        out.append(value);
    }
    return !out.isEmpty();
}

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
        bool ok = false;
        if (arg == QLatin1String("--segments"))
            target = &options.segments;
        else if (arg == QLatin1String("--runs"))
            target = &options.runs;
        else if (arg == QLatin1String("--cycles"))
            target = &options.cycles;
        else if (arg == QLatin1String("--backlog-segments"))
            target = &options.backlogSegments;
        if (target)
            ok = parseCount(value, *target);
        else if (arg == QLatin1String("--growth"))
            ok = parseCountList(value, options.growth);
        if (!ok) {
            std::fprintf(stderr,
                         "usage: %s [--segments N] [--runs N] [--cycles N] [--growth N,N,...] "
                         "[--backlog-segments N]\n",
                         argv[0]);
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
    qint64 cpuNs = 0;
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
    const Stopwatch watch;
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
    c.ns = watch.wallNs();
    c.cpuNs = watch.cpuNs();
    c.to = DayTime::fromMilliseconds(s.clock.now().milliseconds() - kPassIntervalMs);
    c.failures = s.engine->failureCount() - failuresBefore;
    c.counts = s.connection->counts;
    return c;
}

// Pages hold five segments; switches add successors, so allow for several times that.
int passLimit(int openSegments)
{
    return 4 * (openSegments / 5) + 20;
}

qint64 transactionCommands(const StatementCounts& c)
{
    return c.begins + c.commits + c.rollbacks;
}

void printCycle(const QString& title, const Cycle& c, int openSegments)
{
    const StatementCounts& n = c.counts;
    heading(QStringLiteral("%1, billing instants %2 .. %3").arg(title, c.from.toSqlText(), c.to.toSqlText()));
    figure(QStringLiteral("wall time"), ms(c.ns));
    figure(QStringLiteral("CPU time"), ms(c.cpuNs));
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

// A service folder holding a copy of `databaseFile`.
ServiceFolder copyServiceFolder(const QString& path, const QString& databaseFile)
{
    const ServiceFolder folder = createServiceFolder(path);
    QFile::remove(folder.databaseFile);
    if (!QFile::copy(databaseFile, folder.databaseFile))
        throw Failure(QStringLiteral("cannot copy %1").arg(databaseFile));
    return folder;
}

// The starting database of the cycle runs: the mixed plans and `segments` open bills.
void buildCycleDatabase(const ServiceFolder& folder, int segments, QStringList& startingPlans, qsizetype& planCount)
{
    const std::vector<test::PlanRow> plans = mixedPlans(startingPlans);
    planCount = qsizetype(plans.size());
    DatabaseLoader loader(folder.databaseFile);
    for (const test::PlanRow& p : plans)
        loader.addPlan(p);
    addOpenBills(loader, segments, startingPlans, firstInstant(), kStartSpreadMinutes);
    loader.commit();
}

// One engine run and its floor: the engine's first cycle on a fresh copy of the starting
// database, then the commands it sent replayed bare on another fresh copy.
struct Pair {
    Cycle engine;
    ReplayResult floor;
    qint64 floorCpuNs = 0;
    bool sameEndState = false;
    QString engineLoad, floorLoad;
};

Pair runPair(const QString& workPath, const QString& startFile, int segments, int round)
{
    Pair p;
    std::vector<RecordedCommand> recorded;
    QByteArray engineDigest;
    {
        const ServiceFolder folder =
            copyServiceFolder(QDir(workPath).filePath(QStringLiteral("engine%1").arg(round)), startFile);
        Service service(folder.path);
        if (!service.ok)
            throw Failure(QStringLiteral("cannot connect to %1").arg(folder.databaseFile));
        // Room for every command of the cycle up front, so that keeping them costs the engine
        // no reallocation while it is timed.
        // Touching the memory once here keeps its page faults out of the timed cycle as well.
        service.connection->reserveRecording(std::max(size_t(segments) * 150, size_t(segments) * size_t(segments) / 6),
                                             256);
        service.connection->recording = true;
        p.engineLoad = loadAverage();
        p.engine = runCycle(service, passLimit(segments));
        service.connection->recording = false;
        recorded = service.connection->takeRecorded();
        if (!service.log.isEmpty() && round == 1) {
            heading(QStringLiteral("first lines of the billing log"));
            for (const QString& line : service.log)
                std::printf("  %s\n", qPrintable(line));
        }
        service.dm.reset();
        engineDigest = billingStateDigest(folder.databaseFile);
    }

    const QString floorFile = QDir(workPath).filePath(QStringLiteral("floor%1.db").arg(round));
    QFile::remove(floorFile);
    if (!QFile::copy(startFile, floorFile))
        throw Failure(QStringLiteral("cannot copy %1").arg(startFile));
    const std::vector<ReplayCommand> commands = adaptForSqlite(recorded);
    recorded.clear();
    p.floorLoad = loadAverage();
    const qint64 cpuBefore = cpuNanoseconds();
    p.floor = replay(floorFile, commands);
    p.floorCpuNs = cpuNanoseconds() - cpuBefore;
    const QByteArray floorDigest = billingStateDigest(floorFile);
    p.sameEndState = !floorDigest.isEmpty() && floorDigest == engineDigest;
    return p;
}

struct Spread {
    double median = 0, min = 0, max = 0;
};

Spread spreadOf(std::vector<double> values)
{
    Spread s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

QString msSpread(const Spread& s)
{
    return QStringLiteral("median %1 ms (%2 .. %3)")
        .arg(s.median / 1e6, 0, 'f', 1)
        .arg(s.min / 1e6, 0, 'f', 1)
        .arg(s.max / 1e6, 0, 'f', 1);
}

QString ratioSpread(const Spread& s)
{
    return QStringLiteral("median %1 (%2 .. %3)").arg(s.median, 0, 'f', 2).arg(s.min, 0, 'f', 2).arg(s.max, 0, 'f', 2);
}

struct Backlog {
    qint64 ns = 0;
    qint64 increments = 0;
    QString billedUpTo;
    QString error;
    StatementCounts counts;
    int failures = 0;
    int passes = 0;
    int segmentsUpToDate = 0;
};

// `segments` open bills, one segment each on the quarter-hour plan, its basic hour paid, charged
// up to exactly a week before now: 7 × 24 × 4 increments are due on each with no remainder.
// With `oneEvaluation` the single bill is brought up to date by one EvaluateBill; otherwise
// billing passes run until a cycle is complete.
Backlog runBacklog(const QString& folderPath, int segments, bool oneEvaluation)
{
    Backlog b;
    const ServiceFolder folder = createServiceFolder(folderPath);
    const test::PlanRow plan = quarterHourPlan();
    const DayTime billedUpTo = firstInstant().plusDays(-7);
    auto billCode = [](int i) { return QStringLiteral("B%1").arg(i + 1, 6, 10, QLatin1Char('0')); };
    {
        DatabaseLoader loader(folder.databaseFile);
        loader.addPlan(plan);
        for (int i = 0; i < segments; ++i) {
            loader.openBill(billCode(i));
            loader.addSegment(billCode(i), plan.name, QStringLiteral("BM1"),
                              billedUpTo.plusMinutes(-plan.basicLength), billedUpTo);
        }
        loader.commit();
    }

    Service s(folder.path);
    if (oneEvaluation) {
        s.connection->counts = {};
        QElapsedTimer timer;
        timer.start();
        try {
            s.engine->evaluation.EvaluateBill(billCode(0), LookupMode::ByBillCode);
        } catch (const Failure& f) {
            b.error = f.message();
        }
        b.ns = timer.nsecsElapsed();
        b.counts = s.connection->counts;
    } else {
        const Cycle c = runCycle(s, passLimit(segments));
        b.ns = c.ns;
        b.counts = c.counts;
        b.passes = c.passes;
        if (!c.complete)
            b.error = c.error.isEmpty() ? QStringLiteral("pass limit reached") : c.error;
    }
    b.failures = s.engine->failureCount();
    if (b.failures > 0 && !s.log.isEmpty())
        b.error = s.log.front();
    s.dm.reset();

    SqliteConnection check(folder.databaseFile, false);
    check.open();
    const ResultSet posted = check.query(QStringLiteral("select sum(xf_number) from cm_zd_mxb where xm_code=")
                                         + QStringLiteral("'%1'").arg(plan.incCode));
    if (!posted.rows().empty() && !posted.rows().front().front().isNull())
        b.increments = posted.rows().front().front().asMoney().units() / Money::kScale;
    const ResultSet segment = check.query(QStringLiteral("select min(jf_zhjztime) from cm_zd_jfb"));
    if (!segment.rows().empty())
        b.billedUpTo = segment.rows().front().front().asText();
    const ResultSet upToDate =
        check.query(QStringLiteral("select count(*) from cm_zd_jfb where jf_zhjztime>='%1'")
                        .arg(firstInstant().toSqlText()));
    if (!upToDate.rows().empty())
        b.segmentsUpToDate = int(upToDate.rows().front().front().asInteger());
    check.close();
    return b;
}

void printBacklog(const Backlog& b, int segments)
{
    figure(QStringLiteral("charged up to before"), firstInstant().plusDays(-7).toSqlText());
    figure(QStringLiteral("open segments"), segments);
    if (b.passes > 0)
        figure(QStringLiteral("passes (one full cycle)"), b.passes);
    figure(QStringLiteral("time"), ms(b.ns));
    figure(QStringLiteral("time per segment"), ms(segments ? b.ns / segments : 0));
    figure(QStringLiteral("statements executed"), b.counts.statements);
    figure(QStringLiteral("increments posted"), b.increments);
    figure(QStringLiteral("statements per increment"), ratio(double(b.counts.statements), double(b.increments)));
    figure(QStringLiteral("time per increment"), us(b.increments ? double(b.ns) / double(b.increments) : 0));
    figure(QStringLiteral("segments charged up to %1").arg(firstInstant().toSqlText()), b.segmentsUpToDate);
    figure(QStringLiteral("earliest charged-up-to after"), b.billedUpTo);
    figure(QStringLiteral("failures"), b.failures);
    if (!b.error.isEmpty())
        figure(QStringLiteral("error"), b.error);
}

// One database of `segments` open bills and its first full cycle (everything uncharged).
struct Growth {
    int segments = 0;
    Cycle cycle;
    QString load;  // at the end of the cycle
};

Growth runGrowth(const QString& workPath, int segments)
{
    Growth g;
    g.segments = segments;
    const ServiceFolder folder = createServiceFolder(QDir(workPath).filePath(QStringLiteral("growth%1").arg(segments)));
    QStringList startingPlans;
    qsizetype planCount = 0;
    buildCycleDatabase(folder, segments, startingPlans, planCount);
    Service service(folder.path);
    if (!service.ok)
        throw Failure(QStringLiteral("cannot connect to %1").arg(folder.databaseFile));
    g.cycle = runCycle(service, passLimit(segments));
    g.load = loadAverage();
    return g;
}

void printGrowthHeading()
{
    heading(QStringLiteral("cost as the work grows: one full billing cycle from everything uncharged"));
    std::printf("  %8s %7s %12s %9s %11s %12s %12s %10s %s\n", "segments", "passes", "evaluations", "eval/seg",
                "statements", "wall", "CPU", "CPU/n^2", "load average");
}

// `base` is the first row: the smallest count.
void printGrowthRow(const Growth& g, const Growth& base)
{
    const double n = g.segments;
    // CPU time against the first row, divided by the growth n² alone would give: 1.00 means
    // exactly quadratic. CPU time, because the wall time of a shared machine swings more than
    // the effect.
    const double scale = n / base.segments;
    const double quadratic =
        base.cycle.cpuNs > 0 ? (double(g.cycle.cpuNs) / double(base.cycle.cpuNs)) / (scale * scale) : 0;
    std::printf("  %8d %7d %12lld %9.1f %11lld %9.1f ms %9.1f ms %10.2f %s%s\n", g.segments, g.cycle.passes,
                static_cast<long long>(g.cycle.counts.billLookups), double(g.cycle.counts.billLookups) / n,
                static_cast<long long>(g.cycle.counts.statements), double(g.cycle.ns) / 1e6,
                double(g.cycle.cpuNs) / 1e6, quadratic, qPrintable(g.load),
                g.cycle.complete ? "" : "  (cycle ended early)");
    std::fflush(stdout);
}

int run(const Options& options)
{
    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder: %s\n", qPrintable(temp.errorString()));
        return 1;
    }

    std::printf("billing benchmark: %d open segments, %d engine runs and %d floor runs interleaved, SQLite %s\n",
                options.segments, options.runs, options.runs, sqlite3_libversion());
    std::printf("database folder: %s\n", qPrintable(QDir::toNativeSeparators(temp.path())));
    std::printf("load average at start: %s\n", qPrintable(loadAverage()));

    // The starting database every engine run and every floor run begins from.
    QElapsedTimer buildTimer;
    buildTimer.start();
    const ServiceFolder start = createServiceFolder(temp.filePath(QStringLiteral("start")));
    QStringList startingPlans;
    qsizetype planCount = 0;
    buildCycleDatabase(start, options.segments, startingPlans, planCount);
    heading(QStringLiteral("set-up"));
    figure(QStringLiteral("plans"), qint64(planCount));
    figure(QStringLiteral("starting plans"), startingPlans.join(QStringLiteral(", ")));
    figure(QStringLiteral("open bills, one segment each"), options.segments);
    figure(QStringLiteral("segment starts spread over"), QStringLiteral("%1 min before %2")
                                                             .arg(kStartSpreadMinutes)
                                                             .arg(firstInstant().toSqlText()));
    figure(QStringLiteral("database built in"), ms(buildTimer.nsecsElapsed()));

    // Engine and floor in turn: whatever else the machine does falls on both alike.
    std::vector<Pair> pairs;
    heading(QStringLiteral("engine cycle 1 and its floor (the same commands through the sqlite3 C API), in turn"));
    std::printf("  %3s %12s %12s %7s %12s %12s %7s %5s  %s\n", "run", "engine wall", "floor wall", "ratio",
                "engine CPU", "floor CPU", "ratio", "same", "load average (engine | floor)");
    for (int round = 1; round <= options.runs; ++round) {
        pairs.push_back(runPair(temp.path(), start.databaseFile, options.segments, round));
        const Pair& p = pairs.back();
        std::printf("  %3d %9.1f ms %9.1f ms %7.2f %9.1f ms %9.1f ms %7.2f %5s  %s | %s\n", round,
                    double(p.engine.ns) / 1e6, double(p.floor.nanoseconds) / 1e6,
                    double(p.engine.ns) / double(std::max<qint64>(1, p.floor.nanoseconds)),
                    double(p.engine.cpuNs) / 1e6, double(p.floorCpuNs) / 1e6,
                    double(p.engine.cpuNs) / double(std::max<qint64>(1, p.floorCpuNs)),
                    p.sameEndState ? "yes" : "NO", qPrintable(p.engineLoad), qPrintable(p.floorLoad));
        std::fflush(stdout);
    }

    const Pair& first = pairs.front();
    printCycle(QStringLiteral("engine cycle 1 (run 1)"), first.engine, options.segments);
    heading(QStringLiteral("floor: cycle 1 replayed through the sqlite3 C API (run 1)"));
    figure(QStringLiteral("transactions"), QStringLiteral("as the engine ran them: BEGIN IMMEDIATE..COMMIT per "
                                                          "priced segment, the rest in autocommit"));
    figure(QStringLiteral("texts replayed (transaction commands incl.)"), first.floor.batches);
    figure(QStringLiteral("sqlite statements prepared"), first.floor.preparedStatements);
    figure(QStringLiteral("result rows stepped (not read)"), first.floor.rowsStepped);
    figure(QStringLiteral("replay errors"), first.floor.errors);
    if (first.floor.errors > 0)
        figure(QStringLiteral("first replay error"), first.floor.firstError);

    std::vector<double> engineWall, floorWall, wallRatio, engineCpu, floorCpu, cpuRatio;
    bool allSame = true;
    int totalFailures = 0;
    int replayErrors = 0;
    for (const Pair& p : pairs) {
        engineWall.push_back(double(p.engine.ns));
        floorWall.push_back(double(p.floor.nanoseconds));
        wallRatio.push_back(double(p.engine.ns) / double(std::max<qint64>(1, p.floor.nanoseconds)));
        engineCpu.push_back(double(p.engine.cpuNs));
        floorCpu.push_back(double(p.floorCpuNs));
        cpuRatio.push_back(double(p.engine.cpuNs) / double(std::max<qint64>(1, p.floorCpuNs)));
        allSame = allSame && p.sameEndState;
        totalFailures += p.engine.failures;
        replayErrors += p.floor.errors;
    }

    // Further cycles for the steady state: a fresh copy of the start runs cycle 1 again (not
    // counted), then cycles 2.. on the state it left.
    std::vector<Cycle> later;
    if (options.cycles > 1) {
        const ServiceFolder folder = copyServiceFolder(temp.filePath(QStringLiteral("later")), start.databaseFile);
        Service service(folder.path);
        for (int i = 1; i <= options.cycles && service.ok; ++i) {
            Cycle c = runCycle(service, passLimit(options.segments));
            if (i > 1) {
                printCycle(QStringLiteral("engine cycle %1").arg(i), c, options.segments);
                later.push_back(c);
                totalFailures += c.failures;
            }
        }
    }

    const Backlog single = runBacklog(temp.filePath(QStringLiteral("backlog1")), 1, true);
    heading(QStringLiteral("7-day backlog, one segment on a minute plan (basic 60, increment 15): one EvaluateBill"));
    printBacklog(single, 1);
    const Backlog many = runBacklog(temp.filePath(QStringLiteral("backlog")), options.backlogSegments, false);
    heading(QStringLiteral("7-day backlog, %1 open segments on that plan: one full billing cycle")
                .arg(options.backlogSegments));
    printBacklog(many, options.backlogSegments);

    std::vector<Growth> growth;
    if (!options.growth.isEmpty())
        printGrowthHeading();
    for (int n : options.growth) {
        growth.push_back(runGrowth(temp.path(), n));
        printGrowthRow(growth.back(), growth.front());
        totalFailures += growth.back().cycle.failures;
    }

    heading(QStringLiteral("summary"));
    figure(QStringLiteral("open segments"), options.segments);
    figure(QStringLiteral("engine cycle 1, wall"), msSpread(spreadOf(engineWall)));
    figure(QStringLiteral("floor, wall"), msSpread(spreadOf(floorWall)));
    figure(QStringLiteral("engine / floor, wall"), ratioSpread(spreadOf(wallRatio)));
    figure(QStringLiteral("engine cycle 1, CPU"), msSpread(spreadOf(engineCpu)));
    figure(QStringLiteral("floor, CPU"), msSpread(spreadOf(floorCpu)));
    figure(QStringLiteral("engine / floor, CPU"), ratioSpread(spreadOf(cpuRatio)));
    figure(QStringLiteral("runs of each, interleaved"), qint64(pairs.size()));
    figure(QStringLiteral("end state same as the floor's, every run"), allSame ? QStringLiteral("yes")
                                                                                : QStringLiteral("NO"));
    figure(QStringLiteral("replay errors, all runs"), replayErrors);
    for (const Cycle& c : later)
        figure(QStringLiteral("later cycle"), ms(c.ns) + QStringLiteral(", %1 passes").arg(c.passes));
    figure(QStringLiteral("7-day backlog, one segment, one EvaluateBill"), ms(single.ns));
    figure(QStringLiteral("7-day backlog, %1 segments, one cycle").arg(options.backlogSegments), ms(many.ns));
    figure(QStringLiteral("failures, all cycles"), totalFailures);
    figure(QStringLiteral("load average at end"), loadAverage());
    return allSame && replayErrors == 0 ? 0 : 1;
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
