#pragma once

#include <QDateTime>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace bathsrv::test {

// The faketime library (multi-threaded variant), or empty when faketime is not installed.
// Tests preload it straight into the program under test: the faketime program would stand
// between the test and the program, and a SIGTERM would reach it instead.
QString fakeTimeLibrary();

// The environment of a program under test: the test time zone and locale, with
// `clockSpeed` > 0 clocks that run that many times faster (Qt's timers included), and with a
// `start` ("yyyy-MM-dd hh:mm:ss", test time zone) a clock that starts there whenever the
// program starts.
QProcessEnvironment programEnvironment(int clockSpeed = 0, const QString& start = {});

// An afternoon to start the clocks of a service and of the init-db before it, for checks that
// count a billing pass over the demonstration bills: those lie a fixed time back from "now", and
// a pass after 23:00 would also switch the day room to its overnight plan.
inline QString demoAfternoon() { return QStringLiteral("2026-06-15 14:00:00"); }

struct StampedLine {
    QDateTime at;  // invalid when the line carried no stamp
    QString text;
};

// A program whose stdout lines start with "yyyy-MM-dd hh:mm:ss ", read line by line.
// The destructor kills a program still running.
class StampedProcess final {
public:
    StampedProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                   const QString& workingDirectory = {});
    ~StampedProcess();
    StampedProcess(const StampedProcess&) = delete;
    StampedProcess& operator=(const StampedProcess&) = delete;

    bool started(int timeoutMs);
    qint64 processId() const { return m_process.processId(); }
    const QList<StampedLine>& lines() const { return m_lines; }
    QStringList texts() const;
    // False as soon as one line lacked the stamp.
    bool stampsOk() const { return m_stampsOk; }

    // Reads until `done` holds for the lines, or the program ends, or the wait runs out.
    bool waitFor(const std::function<bool(const QList<StampedLine>&)>& done, int timeoutMs);
    // SIGTERM, then the exit code; -1 for a crash or a hang.
    int terminate(int timeoutMs);
    // Waits for the program to end by itself: its exit code; -1 for a crash or a hang.
    int waitForExit(int timeoutMs);
    // SIGINT (Ctrl+C in a terminal; Wine hands it to a console program as CTRL_C_EVENT), then
    // the exit code; -1 for a crash or a hang.
    int interrupt(int timeoutMs);
    // The lines so far and stderr, for failure messages.
    QString describe();

private:
    void read();

    QProcess m_process;
    QByteArray m_pending;
    QList<StampedLine> m_lines;
    bool m_stampsOk = true;
};

}  // namespace bathsrv::test
