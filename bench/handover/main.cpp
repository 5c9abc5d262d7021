// How soon a database is billed again after its biller is killed (SIGKILL), two ways, taking
// turns round by round in the same run:
//   - hot standby: a second `bathsrv --headless` on the same embedded database, standing by
//     until the biller's lease ends, then taking over;
//   - the floor: the biller started afresh right after the kill, as a supervisor's immediate
//     restart does (systemd's Restart= with RestartSec=0) when no standby runs.
// Each figure is the time from the kill to the first billing pass the new biller completes, as
// the service itself reports it on the systemd notify channel ("STATUS=... completed: ...").
// The kill comes at a random moment of the standby's 10-second tick (the same seed every run), as
// a crash would; a kill right after the standby's tick is the worst case, one whole tick. The
// services run on the real clock, so a round takes about a minute.
//
//   bench_handover [--rounds N] [--service PATH]
//
// --service names the bathsrv executable (default: ../src/bathsrv from this program's folder).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 120'000;

quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress(QHostAddress::LocalHost), 0) ? probe.localPort() : quint16(0);
}

// The service manager's end of one service's notify channel.
class NotifySocket final {
public:
    explicit NotifySocket(const QString& path) : m_path(QFile::encodeName(path))
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.constData(), sizeof address.sun_path - 1);
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        ::unlink(m_path.constData());
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool isBound() const { return m_bound; }
    QString path() const { return QFile::decodeName(m_path); }

    // Waits until a STATUS= line holding `needle` arrives; false when none came in time.
    bool waitForStatus(const QByteArray& needle, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        char buffer[4096];
        while (clock.elapsed() < timeoutMs) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                QThread::msleep(5);
                continue;
            }
            for (const QByteArray& line : QByteArray(buffer, int(got)).split('\n')) {
                if (line.startsWith("STATUS=") && line.contains(needle))
                    return true;
            }
        }
        return false;
    }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_bound = false;
};

// `bathsrv --headless` in a folder of its own on the shared database, told to report to its own
// notify socket.
class Service final {
public:
    Service(const QString& executable, const QString& database, const QString& name)
        : m_socket(m_dir.filePath(QStringLiteral("notify.sock")))
    {
        QFile ini(m_dir.filePath(QStringLiteral("system.ini")));
        if (ini.open(QIODevice::WriteOnly)) {
            ini.write("[SETTING]\r\ndriver=sqlite\r\ndatabase=" + database.toUtf8() + "\r\nudpport="
                      + QByteArray::number(freeUdpPort()) + "\r\n");
        }
        ini.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"),
                           QStringLiteral("bench-handover-%1-%2").arg(QCoreApplication::applicationPid()).arg(name));
        environment.insert(QStringLiteral("NOTIFY_SOCKET"), m_socket.path());
        environment.remove(QStringLiteral("WATCHDOG_USEC"));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(executable, {QStringLiteral("--app-dir"), m_dir.path(), QStringLiteral("--headless")});
    }
    ~Service()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(30'000))
                m_process.kill();
            m_process.waitForFinished(10'000);
        }
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    bool started() { return m_socket.isBound() && m_process.waitForStarted(10'000); }
    bool billed(int timeoutMs) { return m_socket.waitForStatus(" completed: ", timeoutMs); }
    bool standingBy(int timeoutMs) { return m_socket.waitForStatus("standing by (billing held by", timeoutMs); }
    void killHard()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10'000);
    }

private:
    QTemporaryDir m_dir;
    NotifySocket m_socket;
    QProcess m_process;
};

struct Series {
    std::vector<double> values;
    double median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        if (v.empty())
            return 0;
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

bool seed(const QString& executable, const QString& folder)
{
    QFile ini(folder + QStringLiteral("/system.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\n");
    ini.close();
    QProcess init;
    init.setStandardOutputFile(QProcess::nullDevice());
    init.start(executable, {QStringLiteral("--app-dir"), folder, QStringLiteral("init-db"), QStringLiteral("--demo")});
    return init.waitForFinished(kWaitMs) && init.exitStatus() == QProcess::NormalExit && init.exitCode() == 0;
}

// Seconds from the kill of a billing service to the first pass completed by a standby that
// was standing by; negative when a step failed.
double hotStandbyRound(const QString& executable, const QString& database, int delayMs)
{
    Service first(executable, database, QStringLiteral("first"));
    if (!first.started() || !first.billed(kWaitMs))
        return -1;
    Service second(executable, database, QStringLiteral("second"));
    if (!second.started() || !second.standingBy(kWaitMs))
        return -1;
    QThread::msleep(ulong(delayMs));
    QElapsedTimer clock;
    clock.start();
    first.killHard();
    return second.billed(kWaitMs) ? clock.elapsed() / 1000.0 : -1;
}

// The same for a biller started afresh right after the kill.
double restartRound(const QString& executable, const QString& database)
{
    auto first = std::make_unique<Service>(executable, database, QStringLiteral("first"));
    if (!first->started() || !first->billed(kWaitMs))
        return -1;
    QElapsedTimer clock;
    clock.start();
    first->killHard();
    first.reset();
    Service again(executable, database, QStringLiteral("again"));
    if (!again.started())
        return -1;
    return again.billed(kWaitMs) ? clock.elapsed() / 1000.0 : -1;
}

void print(const char* name, const Series& series, double floorMedian)
{
    std::printf("%-40s %8.1f s  %6.1f-%-6.1f s  %5.2fx\n", name, series.median(), series.min(), series.max(),
                floorMedian > 0 ? series.median() / floorMedian : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 5;
    QString executable = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/bathsrv"));
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--rounds") && i + 1 < arguments.size())
            rounds = std::max(1, arguments.at(++i).toInt());
        else if (arguments.at(i) == QLatin1String("--service") && i + 1 < arguments.size())
            executable = arguments.at(++i);
        else {
            std::fprintf(stderr, "usage: bench_handover [--rounds N] [--service PATH]\n");
            return 2;
        }
    }
    if (!QFileInfo(executable).isExecutable()) {
        std::fprintf(stderr, "no bathsrv at %s (--service PATH)\n", qPrintable(executable));
        return 2;
    }

    Series hot;
    Series restart;
    QRandomGenerator random(20261214);
    for (int round = 1; round <= rounds; ++round) {
        for (const bool standby : {true, false}) {
            QTemporaryDir data;
            if (!data.isValid() || !seed(executable, data.path())) {
                std::fprintf(stderr, "cannot seed the demonstration database\n");
                return 1;
            }
            const QString database = data.filePath(QStringLiteral("zy_sos.db"));
            const double seconds = standby ? hotStandbyRound(executable, database, int(random.bounded(10'000)))
                                           : restartRound(executable, database);
            if (seconds < 0) {
                std::fprintf(stderr, "round %d (%s) failed\n", round, standby ? "hot standby" : "restart");
                return 1;
            }
            (standby ? hot : restart).values.push_back(seconds);
            std::fprintf(stderr, "round %d, %s: %.1f s\n", round, standby ? "hot standby" : "restart", seconds);
        }
    }
    std::printf("From the kill of the billing service to the first pass completed by the next biller:\n"
                "median, min-max of %d rounds each, taken in turns; ratio against the restart's median.\n\n",
                rounds);
    print("hot standby on the same database", hot, restart.median());
    print("floor: the biller restarted at once", restart, restart.median());
    return 0;
}
