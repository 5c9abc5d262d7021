// The workstation discovery endpoint under load and at rest.
//
// Load: requests per second answered on loopback, and requests lost, at several numbers of
// requests in flight, for the endpoint (a DiscoveryEndpoint in a process of its own) and for a
// bare recvfrom/sendto responder with the same reply, measured in the same run as the floor.
//
// Rest: resident memory and CPU time of the headless service over a quiet minute, beside a bare
// QCoreApplication holding one bound QUdpSocket.
//
//   bench_discovery [--seconds S] [--rounds N] [--idle-seconds N] [--service PATH] [--no-load] [--no-idle]
//
// --service names the bathsrv executable (default: ../src/bathsrv from this program's folder);
// it runs with --headless on a SQLite database in a temporary folder, on a free UDP port.
// All traffic stays on 127.0.0.1.

#include "child_process.h"
#include "load_generator.h"
#include "process_usage.h"
#include "responders.h"

#include "platform/local_address.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>
#include <cstring>
#include <string>

using namespace bathsrv::bench;
namespace platform = bathsrv::platform;

namespace {

constexpr int kInFlightLevels[] = {1, 16, 64};
constexpr std::uint64_t kMaxRequestsPerRun = 20'000'000;
const std::string kRequest = "bench|connect";

struct Options {
    double seconds = 2;
    int rounds = 3;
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

// Runs of one responder at one level: the median rate, and totals over the runs.
struct Series {
    std::vector<double> rates;
    std::uint64_t lost = 0;
    std::uint64_t wrong = 0;
    std::uint64_t answered = 0;
    std::uint64_t cpuTicks = 0;  // the responder's user + system time over the runs

    void add(const LoadResult& run, const ProcessUsage& before, const ProcessUsage& after)
    {
        rates.push_back(run.perSecond());
        lost += run.lost();
        wrong += run.wrong;
        answered += run.answered;
        if (before.valid && after.valid)
            cpuTicks += after.cpuTicks - before.cpuTicks;
    }
    double median() const
    {
        std::vector<double> sorted = rates;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double cpuMicrosecondsPerRequest() const
    {
        return answered ? 1e6 * double(cpuTicks) / double(ticksPerSecond()) / double(answered) : 0;
    }
};

bool runLoadTable(const Options& options)
{
    std::string address;
    std::string error;
    if (!platform::localIpv4Address(address, error)) {
        std::fprintf(stderr, "local address: %s\n", error.c_str());
        return false;
    }
    const std::string reply = settingsReply(address);

    ChildResponder endpoint;
    ChildResponder floor;
    if (!endpoint.start(QStringLiteral("--serve-endpoint")) || !floor.start(QStringLiteral("--serve-c")))
        return false;

    const auto duration = std::chrono::milliseconds(qint64(options.seconds * 1000));
    for (const ChildResponder* responder : {&endpoint, &floor})
        runLoad(responder->port(), 4, std::chrono::milliseconds(300), kMaxRequestsPerRun, kRequest, reply);

    std::printf("Discovery requests answered on loopback: median of %d runs of %.1f s each, the two responders\n"
                "taking turns; CPU is the responder's user + system time per answered request.\n"
                "Reply \"%s\".\n",
                options.rounds, options.seconds, reply.c_str());
    std::printf("%9s | %14s %6s %9s | %14s %6s %9s | %6s\n", "in flight", "endpoint req/s", "lost", "CPU/req",
                "C floor req/s", "lost", "CPU/req", "ratio");
    bool sound = true;
    for (const int level : kInFlightLevels) {
        Series ours;
        Series bare;
        for (int round = 0; round < options.rounds; ++round) {
            for (auto [responder, series] : {std::pair{&endpoint, &ours}, std::pair{&floor, &bare}}) {
                const ProcessUsage before = readProcessUsage(responder->pid());
                const LoadResult run = runLoad(responder->port(), level, duration, kMaxRequestsPerRun, kRequest, reply);
                series->add(run, before, readProcessUsage(responder->pid()));
            }
        }
        const double ratio = bare.median() > 0 ? ours.median() / bare.median() : 0;
        std::printf("%9d | %14.0f %6llu %7.1f us | %14.0f %6llu %7.1f us | %5.2fx\n", level, ours.median(),
                    static_cast<unsigned long long>(ours.lost), ours.cpuMicrosecondsPerRequest(), bare.median(),
                    static_cast<unsigned long long>(bare.lost), bare.cpuMicrosecondsPerRequest(), ratio);
        if (ours.wrong || bare.wrong) {
            std::printf("          wrong replies: endpoint %llu, floor %llu\n", static_cast<unsigned long long>(ours.wrong),
                        static_cast<unsigned long long>(bare.wrong));
            sound = false;
        }
    }
    std::printf("goal: endpoint at least 0.80x the floor, nothing lost below saturation\n\n");
    return sound;
}

QString defaultServicePath()
{
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/bathsrv"));
    return QFileInfo(path).isExecutable() ? QFileInfo(path).canonicalFilePath() : QString();
}

quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress(QHostAddress::LocalHost), 0) ? probe.localPort() : quint16(0);
}

void printUsageRow(const char* name, const ProcessUsage& first, const ProcessUsage& last, double seconds)
{
    if (!first.valid || !last.valid) {
        std::printf("%-40s   (process gone or /proc unreadable)\n", name);
        return;
    }
    const double cpuSeconds = double(last.cpuTicks - first.cpuTicks) / double(ticksPerSecond());
    std::printf("%-40s %10lld kB %10.2f s %8.3f %%\n", name, static_cast<long long>(last.rssKb), cpuSeconds,
                100.0 * cpuSeconds / seconds);
}

bool runIdleTable(const Options& options)
{
    const QString service = options.service.isEmpty() ? defaultServicePath() : options.service;
    std::printf("Idle footprint over %d s (after 3 s of start-up)\n", options.idleSeconds);
    if (service.isEmpty() || !QFileInfo(service).isExecutable()) {
        std::printf("headless service: pending (no bathsrv executable; pass --service PATH)\n");
        return true;
    }

    QTemporaryDir dir;
    const quint16 port = freeUdpPort();
    QFile ini(dir.filePath(QStringLiteral("system.ini")));
    if (!dir.isValid() || port == 0 || !ini.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot prepare the service folder\n");
        return false;
    }
    ini.write("[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\nudpport=" + QByteArray::number(port) + "\r\n");
    ini.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"),
                       QStringLiteral("bench-discovery-%1").arg(QCoreApplication::applicationPid()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QStringList base{QStringLiteral("--app-dir"), dir.path()};

    QProcess init;
    init.setProcessEnvironment(environment);
    init.setStandardOutputFile(QProcess::nullDevice());
    init.start(service, base + QStringList{QStringLiteral("init-db")});
    if (!init.waitForFinished(120'000) || init.exitCode() != 0) {
        std::fprintf(stderr, "init-db failed\n");
        return false;
    }

    ChildResponder bare;
    if (!bare.start(QStringLiteral("--idle-socket")))
        return false;
    QProcess headless;
    headless.setProcessEnvironment(environment);
    headless.setStandardOutputFile(QProcess::nullDevice());
    headless.start(service, base + QStringList{QStringLiteral("--headless")});
    if (!headless.waitForStarted(10'000)) {
        std::fprintf(stderr, "bathsrv --headless did not start: %s\n", qPrintable(headless.errorString()));
        return false;
    }

    QThread::sleep(3);
    const ProcessUsage bareFirst = readProcessUsage(bare.pid());
    const ProcessUsage serviceFirst = readProcessUsage(headless.processId());
    QThread::sleep(options.idleSeconds);
    const ProcessUsage bareLast = readProcessUsage(bare.pid());
    const ProcessUsage serviceLast = readProcessUsage(headless.processId());

    // The service must have been listening all along, or the comparison means nothing.
    const LoadResult ping = runLoad(port, 1, std::chrono::milliseconds(500), 1, "bench|connect", std::string());
    const bool answered = ping.answered + ping.wrong > 0;

    headless.terminate();
    if (!headless.waitForFinished(15'000)) {
        headless.kill();
        headless.waitForFinished(5'000);
    }
    bare.stop();

    std::printf("%-40s %13s %12s %10s\n", "process", "VmRSS", "CPU time", "CPU");
    printUsageRow("bare QCoreApplication + QUdpSocket", bareFirst, bareLast, options.idleSeconds);
    printUsageRow("bathsrv --headless", serviceFirst, serviceLast, options.idleSeconds);
    if (bareLast.valid && serviceLast.valid && bareLast.rssKb > 0)
        std::printf("RSS ratio %.2fx (goal at most 1.5x, CPU about 0 %%); service answered on UDP %u: %s\n",
                    double(serviceLast.rssKb) / double(bareLast.rssKb), unsigned(port), answered ? "yes" : "NO");
    return answered;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--serve-endpoint") == 0)
        return runEndpointResponder(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--serve-c") == 0)
        return runCResponder();
    if (argc == 2 && std::strcmp(argv[1], "--idle-socket") == 0)
        return runIdleSocket(argc, argv);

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
