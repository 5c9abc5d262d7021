// The workstation discovery endpoint under load and at rest.
//
// Load: requests per second answered on loopback, and requests lost or answered wrongly, at
// several numbers of requests in flight, for
//   - the service as a user runs it: `bathsrv --headless` on an embedded database, its service
//     log on (one line per request, to stdout redirected to a file and to ServiceLog/);
//   - the endpoint alone: a DiscoveryEndpoint in a process of its own, nothing listening to its log;
//   - the floor: a bare recvfrom/sendto responder with the same reply,
// taking turns round by round in the same run. After the load the service is stopped with
// SIGTERM and its log lines are counted in both places.
//
// Rest: resident memory and CPU time of the headless service over a quiet minute, beside the
// idle floor (bench_idle_floor: a QCoreApplication with one bound QUdpSocket and the cycle's
// three timers, linking Qt Core and Qt Network only), both read at the same moments; then what
// the service holds beyond the floor, mapping by mapping (/proc/<pid>/smaps).
//
//   bench_discovery [--seconds S] [--rounds N] [--idle-seconds N] [--service PATH] [--no-load] [--no-idle]
//
// --service names the bathsrv executable (default: ../src/bathsrv from this program's folder);
// it runs with --headless on a SQLite database in a temporary folder, on a free UDP port.
// All traffic stays on 127.0.0.1.

#include "child_process.h"
#include "load_generator.h"
#include "memory_map.h"
#include "process_usage.h"
#include "responders.h"
#include "service_process.h"

#include "platform/local_address.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace bathsrv::bench;
namespace platform = bathsrv::platform;

namespace {

constexpr int kInFlightLevels[] = {1, 16, 64};
constexpr std::uint64_t kMaxRequestsPerRun = 20'000'000;
const std::string kRequest = "bench|connect";
// What the service's own log says for each of these requests.
const QByteArray kRequestLine = QByteArrayLiteral(" bench 请求登陆....");

struct Options {
    double seconds = 2;
    int rounds = 5;
    int idleSeconds = 60;
    QString service;
    bool load = true;
    bool idle = true;
};

bool parseOptions(const QStringList& args, Options& options)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--seconds") && hasValue)
            options.seconds = args[++i].toDouble();
        else if (a == QLatin1String("--rounds") && hasValue)
            options.rounds = args[++i].toInt();
        else if (a == QLatin1String("--idle-seconds") && hasValue)
            options.idleSeconds = args[++i].toInt();
        else if (a == QLatin1String("--service") && hasValue)
            options.service = args[++i];
        else if (a == QLatin1String("--no-load"))
            options.load = false;
        else if (a == QLatin1String("--no-idle"))
            options.idle = false;
        else
            return false;
    }
    return options.seconds > 0 && options.seconds <= 60 && options.rounds >= 1 && options.rounds <= 20 && options.idleSeconds > 0 && options.idleSeconds <= 3600;
}

// Runs of one responder at one level: the rates of the runs, and totals over the runs.
struct Series {
    std::vector<double> rates;
    std::uint64_t sent = 0;
    std::uint64_t lost = 0;
    std::uint64_t wrong = 0;
    std::uint64_t answered = 0;
    std::uint64_t cpuTicks = 0;  // the responder's user + system time over the runs

    void add(const LoadResult& run, const ProcessUsage& before, const ProcessUsage& after)
    {
        rates.push_back(run.perSecond());
        sent += run.sent;
        lost += run.lost();
        wrong += run.wrong;
        answered += run.answered;
        if (before.valid && after.valid)
            cpuTicks += after.cpuTicks - before.cpuTicks;
    }
    std::vector<double> sorted() const
    {
        std::vector<double> s = rates;
        std::sort(s.begin(), s.end());
        return s;
    }
    double median() const
    {
        const std::vector<double> s = sorted();
        if (s.empty())
            return 0;
        return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    }
    double min() const { return rates.empty() ? 0 : sorted().front(); }
    double max() const { return rates.empty() ? 0 : sorted().back(); }
    double cpuMicrosecondsPerRequest() const
    {
        return answered ? 1e6 * double(cpuTicks) / double(ticksPerSecond()) / double(answered) : 0;
    }
};

struct Responder {
    const char* name;
    quint16 port;
    qint64 pid;
};

QString defaultServicePath()
{
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/bathsrv"));
    return QFileInfo(path).isExecutable() ? QFileInfo(path).canonicalFilePath() : QString();
}

QString servicePath(const Options& options)
{
    return options.service.isEmpty() ? defaultServicePath() : options.service;
}

void printRow(int level, const char* name, const Series& series, double floorMedian)
{
    char ratio[16] = "";
    if (floorMedian > 0)
        std::snprintf(ratio, sizeof ratio, "%5.2fx", series.median() / floorMedian);
    std::printf("%9d  %-26s %9.0f  %8.0f-%-8.0f %7llu %6llu %7.1f us  %s\n", level, name, series.median(), series.min(),
                series.max(), static_cast<unsigned long long>(series.lost), static_cast<unsigned long long>(series.wrong),
                series.cpuMicrosecondsPerRequest(), ratio);
}

bool runLoadTable(const Options& options)
{
    std::string address;
    std::string error;
    if (!platform::localIpv4Address(address, error)) {
        std::fprintf(stderr, "local address: %s\n", error.c_str());
        return false;
    }
    const std::string reply = settingsReply(address);
    // The service runs on its own embedded database: user "sa", no password, that file's name.
    const std::string serviceReply = address + "|sa||zy_sos.db|";

    const QString executable = servicePath(options);
    if (executable.isEmpty() || !QFileInfo(executable).isExecutable()) {
        std::fprintf(stderr, "no bathsrv executable; pass --service PATH\n");
        return false;
    }
    ServiceProcess service(executable);
    ChildResponder endpoint;
    ChildResponder floor;
    if (!service.start() || !endpoint.start(QStringLiteral("--serve-endpoint")) || !floor.start(QStringLiteral("--serve-c")))
        return false;
    const std::string firstAnswer = service.waitUntilConnected(kRequest, 90'000);
    if (firstAnswer != serviceReply) {
        std::fprintf(stderr, "the service did not answer \"%s\" (got \"%s\")\n", serviceReply.c_str(), firstAnswer.c_str());
        return false;
    }
    std::uint64_t serviceAnswered = 1;
    std::uint64_t serviceSent = 1;

    const Responder responders[] = {{"bathsrv --headless, log on", service.port(), service.pid()},
                                    {"endpoint alone", endpoint.port(), endpoint.pid()},
                                    {"C floor", floor.port(), floor.pid()}};
    const std::string expected[] = {serviceReply, reply, reply};

    const auto duration = std::chrono::milliseconds(qint64(options.seconds * 1000));
    for (std::size_t i = 0; i < std::size(responders); ++i) {
        const LoadResult warm = runLoad(responders[i].port, 4, std::chrono::milliseconds(300), kMaxRequestsPerRun, kRequest, expected[i]);
        if (i == 0) {
            serviceAnswered += warm.answered;
            serviceSent += warm.sent;
        }
    }

    std::printf("Discovery requests answered on loopback: median, min-max of %d runs of %.1f s each, the three\n"
                "responders taking turns; lost and wrong summed over the runs; CPU is the responder's user +\n"
                "system time per answered request; ratio against the C floor's median.\n",
                options.rounds, options.seconds);
    std::printf("%9s  %-26s %9s  %-17s %7s %6s %10s  %s\n", "in flight", "responder", "req/s", "min-max", "lost", "wrong",
                "CPU/req", "ratio");
    bool sound = true;
    for (const int level : kInFlightLevels) {
        Series series[3];
        for (int round = 0; round < options.rounds; ++round) {
            for (std::size_t i = 0; i < std::size(responders); ++i) {
                const ProcessUsage before = readProcessUsage(responders[i].pid);
                const LoadResult run = runLoad(responders[i].port, level, duration, kMaxRequestsPerRun, kRequest, expected[i]);
                series[i].add(run, before, readProcessUsage(responders[i].pid));
            }
        }
        serviceAnswered += series[0].answered;
        serviceSent += series[0].sent;
        const double floorMedian = series[2].median();
        for (std::size_t i = 0; i < std::size(responders); ++i) {
            printRow(level, responders[i].name, series[i], i == 2 ? 0 : floorMedian);
            sound = sound && series[i].wrong == 0;
        }
    }
    std::printf("goal: the service at least 0.80x the floor at every depth, nothing lost\n");

    // Every request the service answered is a line of its log, on stdout and in ServiceLog/.
    const int exitCode = service.stop();
    const std::uint64_t onStdout = countLines(service.stdoutPath(), kRequestLine);
    const std::uint64_t inFile = countLines(service.logFolder(), kRequestLine);
    std::printf("service stopped by SIGTERM (exit %d); request lines: stdout %llu, ServiceLog/ %llu; requests sent %llu,\n"
                "answered %llu (warm-up and first probe included)\n\n",
                exitCode, static_cast<unsigned long long>(onStdout), static_cast<unsigned long long>(inFile),
                static_cast<unsigned long long>(serviceSent), static_cast<unsigned long long>(serviceAnswered));
    return sound && exitCode == 0 && onStdout == inFile && onStdout >= serviceAnswered;
}

// Resident sizes read at the same moments, and CPU time between the first and the last reading.
struct IdleSeries {
    std::vector<std::int64_t> rssKb;
    ProcessUsage first;
    ProcessUsage last;

    bool read(std::int64_t pid)
    {
        const ProcessUsage now = readProcessUsage(pid);
        if (!now.valid)
            return false;
        if (!first.valid)
            first = now;
        last = now;
        rssKb.push_back(now.rssKb);
        return true;
    }
    std::vector<std::int64_t> sorted() const
    {
        std::vector<std::int64_t> s = rssKb;
        std::sort(s.begin(), s.end());
        return s;
    }
    double median() const
    {
        const std::vector<std::int64_t> s = sorted();
        if (s.empty())
            return 0;
        return s.size() % 2 ? double(s[s.size() / 2]) : (double(s[s.size() / 2 - 1]) + double(s[s.size() / 2])) / 2;
    }
};

void printIdleRow(const char* name, const IdleSeries& series, double seconds)
{
    if (series.rssKb.empty() || !series.last.valid) {
        std::printf("%-44s   (process gone or /proc unreadable)\n", name);
        return;
    }
    const std::vector<std::int64_t> s = series.sorted();
    const double cpuSeconds = double(series.last.cpuTicks - series.first.cpuTicks) / double(ticksPerSecond());
    std::printf("%-44s %10.0f kB %8lld..%-8lld %8.2f s %7.3f %%\n", name, series.median(),
                static_cast<long long>(s.front()), static_cast<long long>(s.back()), cpuSeconds,
                seconds > 0 ? 100.0 * cpuSeconds / seconds : 0.0);
}

std::string shortName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return path.front() == '[' || slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the service holds beyond the floor: every mapping whose resident size differs by at least
// `thresholdKb`, largest difference first, and the rest summed.
void printMappingDifference(const std::map<std::string, std::int64_t>& floor,
                            const std::map<std::string, std::int64_t>& service, std::int64_t thresholdKb)
{
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> both;
    for (const auto& [name, kb] : floor)
        both[name].first += kb;
    for (const auto& [name, kb] : service)
        both[name].second += kb;
    std::vector<std::pair<std::string, std::pair<std::int64_t, std::int64_t>>> rows(both.begin(), both.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.second.second - a.second.first > b.second.second - b.second.first;
    });
    std::printf("\nResident memory by mapping (kB; the service's minus the floor's, from /proc/<pid>/smaps)\n");
    std::printf("%-40s %10s %10s %10s\n", "mapping", "floor", "service", "difference");
    std::int64_t restFloor = 0;
    std::int64_t restService = 0;
    std::int64_t totalFloor = 0;
    std::int64_t totalService = 0;
    for (const auto& [name, kb] : rows) {
        totalFloor += kb.first;
        totalService += kb.second;
        const std::int64_t difference = kb.second - kb.first;
        if (difference >= thresholdKb || difference <= -thresholdKb) {
            std::printf("%-40s %10lld %10lld %+10lld\n", shortName(name).c_str(), static_cast<long long>(kb.first),
                        static_cast<long long>(kb.second), static_cast<long long>(difference));
        } else {
            restFloor += kb.first;
            restService += kb.second;
        }
    }
    std::printf("%-40s %10lld %10lld %+10lld\n", "(all other mappings)", static_cast<long long>(restFloor),
                static_cast<long long>(restService), static_cast<long long>(restService - restFloor));
    std::printf("%-40s %10lld %10lld %+10lld\n", "total", static_cast<long long>(totalFloor),
                static_cast<long long>(totalService), static_cast<long long>(totalService - totalFloor));
}

bool runIdleTable(const Options& options)
{
    const QString executable = servicePath(options);
    const QString floorProgram = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench_idle_floor"));
    constexpr int kReadEverySeconds = 5;
    std::printf("Idle footprint over %d s (after 3 s of start-up), both read every %d s\n", options.idleSeconds,
                kReadEverySeconds);
    if (executable.isEmpty() || !QFileInfo(executable).isExecutable()) {
        std::printf("headless service: pending (no bathsrv executable; pass --service PATH)\n");
        return true;
    }

    ChildResponder floor;
    if (!floor.startProgram(floorProgram, {}))
        return false;
    ServiceProcess service(executable);
    if (!service.start())
        return false;

    QThread::sleep(3);
    IdleSeries floorSeries;
    IdleSeries serviceSeries;
    bool readable = floorSeries.read(floor.pid()) && serviceSeries.read(service.pid());
    for (int waited = 0; readable && waited < options.idleSeconds; waited += kReadEverySeconds) {
        QThread::sleep(std::min(kReadEverySeconds, options.idleSeconds - waited));
        // Taking turns which is read first, so neither is always read later than the other.
        if ((waited / kReadEverySeconds) % 2)
            readable = serviceSeries.read(service.pid()) && floorSeries.read(floor.pid());
        else
            readable = floorSeries.read(floor.pid()) && serviceSeries.read(service.pid());
    }
    const auto floorMappings = residentKbByMapping(floor.pid());
    const auto serviceMappings = residentKbByMapping(service.pid());

    // The service must have been listening all along, or the comparison means nothing.
    const bool answered = !askOnce(service.port(), kRequest, std::chrono::milliseconds(500)).empty();
    service.stop();
    floor.stop();

    std::printf("%-44s %13s %18s %10s %9s\n", "process", "VmRSS median", "min..max kB", "CPU time", "CPU");
    printIdleRow("floor: QCoreApplication + QUdpSocket + 3 timers", floorSeries, options.idleSeconds);
    printIdleRow("bathsrv --headless", serviceSeries, options.idleSeconds);
    if (floorSeries.median() > 0 && serviceSeries.median() > 0)
        std::printf("RSS ratio %.2fx of medians (goal at most 1.4x, CPU about 0 %%); service answered on UDP %u: %s\n",
                    serviceSeries.median() / floorSeries.median(), unsigned(service.port()), answered ? "yes" : "NO");
    printMappingDifference(floorMappings, serviceMappings, 64);
    return readable && answered;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--serve-endpoint") == 0)
        return runEndpointResponder(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--serve-c") == 0)
        return runCResponder();

    QCoreApplication app(argc, argv);
    Options options;
    if (!parseOptions(QCoreApplication::arguments(), options)) {
        std::fprintf(stderr, "usage: bench_discovery [--seconds S] [--rounds N] [--idle-seconds N] [--service PATH] [--no-load] [--no-idle]\n");
        return 2;
    }
    bool sound = true;
    if (options.load)
        sound = runLoadTable(options) && sound;
    if (options.idle)
        sound = runIdleTable(options) && sound;
    return sound ? 0 : 1;
}
